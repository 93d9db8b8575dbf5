#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Display/MirrorDisplayChoice.h"
#include "VelmoriaMirror/Display/MirrorDisplayChoices.h"
#include "VelmoriaMirror/Display/MirrorDisplayList.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirrorViewer/Store/MacStoreCallbacks.h"
#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria {

// Which of the host's displays a display controller shows and at what
// quality: the host's list, the choice asked for and the one remembered for
// each pair, the switch in flight, and the reconnection a new choice or
// quality makes. It runs on the main thread, as its controller does.
class MirrorDisplaySelection {
 public:
  // What the part needs of the controller around it.
  class Link {
   public:
    virtual ~Link() = default;
    // The pair the current attempt shows, if any.
    virtual const std::optional<MirrorDevicePair>& pairShown() const = 0;
    // A new attempt to `pair` for `choice`, keeping the picture until the
    // new one is up.
    virtual void reconnect(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice) = 0;
    // Where a choice or quality made for a pair is saved.
    virtual const MacStoreCallbacks& choiceStore() const = 0;
  };

  // `registrar` announces the observed fields below; `link` outlives the part.
  MirrorDisplaySelection(const ObservationRegistrar& registrar, Link& link);
  MirrorDisplaySelection(const MirrorDisplaySelection&) = delete;
  MirrorDisplaySelection& operator=(const MirrorDisplaySelection&) = delete;

  const Observed<std::optional<MirrorDisplayList>>& displays() const { return displays_; }
  const Observed<std::optional<MirrorDisplayChoice>>& switching() const { return switching_; }
  const Observed<MirrorQuality>& quality() const { return quality_; }

  std::optional<MirrorDisplayChoice> activeChoice() const;
  bool canSwitchDisplays() const;
  bool canShowAll() const;
  // What a close for sleep comes back to.
  MirrorDisplayChoice choiceToResume() const { return activeChoice().value_or(choices_.requested()); }
  // The choice remembered for the pair `id`.
  MirrorDisplayChoice remembered(ByteView id) const { return choices_.remembered(id); }

  // The user's choices; each reconnects a shown pair.
  void chooseQuality(MirrorQuality quality);
  void chooseDisplay(std::uint32_t id);
  void chooseDisplay(const MirrorDisplayChoice& choice);
  void showAllDisplays();

  // The attempts: by invitation values at `quality`; to a pair with a
  // choice and quality to remember for it; the choice asked for as an
  // attempt to a pair begins (a switch keeps the list it knew).
  void beginByValues(MirrorQuality quality);
  void rememberFor(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice, MirrorQuality quality);
  void dialling(const MirrorDisplayChoice& choice, std::optional<MirrorDisplayList> kept, bool switching);
  void attemptBegan() { receivedDisplays_ = false; }
  // The host's list of displays.
  void applyDisplays(const MirrorDisplayList& list);
  // The picture is up: a switch is over (`hostLayer` then shows the new
  // picture), and the first picture of an attempt tells what the host can
  // show.
  void pictureShown(const std::function<void()>& hostLayer);
  // The attempt ended; `transportWasUp` when its transport had connected
  // and the end is one that may tell about the displays.
  void attemptFailed(bool transportWasUp);
  void switchEnded();
  void forgetDisplays() { displays_.set(std::nullopt); }

 private:
  void reportDroppedAll(bool cleared);

  Link& link_;
  Observed<std::optional<MirrorDisplayList>> displays_;
  Observed<std::optional<MirrorDisplayChoice>> switching_;
  Observed<MirrorQuality> quality_;
  MirrorDisplayChoices choices_;
  bool sawFrame_ = false;
  bool receivedDisplays_ = false;
};

}  // namespace velmoria

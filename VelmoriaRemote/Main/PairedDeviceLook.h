#pragma once

#include <QString>

#include <optional>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"

namespace velmoria {

struct MacPairRecord;

// How a paired device is pictured: the symbol of its kind (and, for a
// computer, its form) and the name of that kind. The names are product
// names, shown as they are in every language.
struct PairedDeviceLook {
  QString symbol;
  QString name;

  bool operator==(const PairedDeviceLook&) const = default;
};

// A computer by its form; no form gives the plain display and "Mac".
PairedDeviceLook macFormLook(std::optional<MirrorMacForm> form);
// A device by its kind, and for a computer by its form.
PairedDeviceLook pairedDeviceLook(MirrorDeviceKind kind, std::optional<MirrorMacForm> form);

QString pairedDeviceSymbolName(const MacPairRecord& record);
QString pairedDeviceKindName(const MacPairRecord& record);

// The row title of a paired device: its stored name, or else the bare kind
// ("iPhone", "iPad", "Mac"), whatever its form.
QString pairedDeviceTitle(const MacPairRecord& record);

}  // namespace velmoria

/*
 * Maps a device's kind and form to a symbol and a display name through fixed switches. The record
 * helpers for symbol and kind name share one lookup, so the two agree, while the row title follows
 * its own rule.
 */
#include "VelmoriaRemote/Main/PairedDeviceLook.h"

#include "VelmoriaMirrorHost/Pairs/MacPairRecord.h"

namespace velmoria {

PairedDeviceLook macFormLook(std::optional<MirrorMacForm> form) {
  if (!form) return {QStringLiteral("display"), QStringLiteral("Mac")};
  switch (*form) {
    case MirrorMacForm::laptop:
      return {QStringLiteral("macbook"), QStringLiteral("MacBook")};
    case MirrorMacForm::iMac:
      return {QStringLiteral("desktopcomputer"), QStringLiteral("iMac")};
    case MirrorMacForm::mini:
      return {QStringLiteral("macmini"), QStringLiteral("Mac mini")};
    case MirrorMacForm::studio:
      return {QStringLiteral("macstudio"), QStringLiteral("Mac Studio")};
    case MirrorMacForm::pro:
      return {QStringLiteral("macpro.gen3"), QStringLiteral("Mac Pro")};
  }
  // Reached only by a value outside the listed forms; it gets the same look as no form.
  return {QStringLiteral("display"), QStringLiteral("Mac")};
}

PairedDeviceLook pairedDeviceLook(MirrorDeviceKind kind, std::optional<MirrorMacForm> form) {
  switch (kind) {
    case MirrorDeviceKind::iPhone:
      return {QStringLiteral("iphone"), QStringLiteral("iPhone")};
    case MirrorDeviceKind::iPad:
      return {QStringLiteral("ipad"), QStringLiteral("iPad")};
    case MirrorDeviceKind::mac:
      // The form matters only here; for a phone or tablet it is ignored.
      return macFormLook(form);
  }
  return macFormLook(std::nullopt);
}

QString pairedDeviceSymbolName(const MacPairRecord& record) {
  return pairedDeviceLook(record.kind, record.form).symbol;
}

QString pairedDeviceKindName(const MacPairRecord& record) {
  return pairedDeviceLook(record.kind, record.form).name;
}

// A nameless laptop record is titled "Mac", though pairedDeviceKindName() gives "MacBook" for it.
// A stored name is used as it is, even when empty.
QString pairedDeviceTitle(const MacPairRecord& record) {
  if (record.name) return QString::fromStdString(*record.name);
  switch (record.kind) {
    case MirrorDeviceKind::iPhone:
      return QStringLiteral("iPhone");
    case MirrorDeviceKind::iPad:
      return QStringLiteral("iPad");
    case MirrorDeviceKind::mac:
      break;
  }
  return QStringLiteral("Mac");
}

}  // namespace velmoria

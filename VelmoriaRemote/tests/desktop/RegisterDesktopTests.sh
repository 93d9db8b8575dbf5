#!/usr/bin/env bash
# scripts/register-desktop in a home of its own: the entry, the icon and the
# default handler land where the desktop looks, the user's other
# associations stay, a second run changes nothing, and the desktop's own
# tools (xdg-mime, gio) then name our entry for invitation links.
# Usage: RegisterDesktopTests.sh <register-desktop> <folder of the built program>
set -euo pipefail
register=$1
built=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export XDG_DATA_DIRS=/usr/share XDG_CONFIG_DIRS=/etc/xdg
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$XDG_CONFIG_HOME"
passes=0
failures=0
check() {  # what command...
  local what=$1; shift
  if "$@"; then
    echo "ok: $what"; passes=$((passes + 1))
  else
    echo "FAILED: $what"; failures=$((failures + 1))
  fi
}

cat >"$XDG_CONFIG_HOME/mimeapps.list" <<'LIST'
[Added Associations]
text/plain=editor.desktop;

[Default Applications]
text/html=browser.desktop;
x-scheme-handler/com.velmoria.remote=old-copy.desktop;
x-scheme-handler/https=browser.desktop;
LIST

"$register" "$built"
list=$XDG_CONFIG_HOME/mimeapps.list
check "the entry is in place" cmp -s "$built/com.velmoria.remote.desktop" \
  "$XDG_DATA_HOME/applications/com.velmoria.remote.desktop"
check "the scalable icon is in place" test -s "$XDG_DATA_HOME/icons/hicolor/scalable/apps/com.velmoria.remote.svg"
check "the 48 pixel icon is in place" test -s "$XDG_DATA_HOME/icons/hicolor/48x48/apps/com.velmoria.remote.png"
check "our entry handles the scheme" grep -qxF "x-scheme-handler/com.velmoria.remote=com.velmoria.remote.desktop;" "$list"
check "the old handler line went" test "$(grep -c '^x-scheme-handler/com.velmoria.remote=' "$list")" = 1
check "the other defaults stay" grep -qxF "text/html=browser.desktop;" "$list"
check "the https default stays" grep -qxF "x-scheme-handler/https=browser.desktop;" "$list"
check "the added associations stay" grep -qxF "text/plain=editor.desktop;" "$list"
if command -v update-desktop-database >/dev/null; then
  check "the entry database knows the scheme" grep -q "x-scheme-handler/com.velmoria.remote=com.velmoria.remote.desktop" \
    "$XDG_DATA_HOME/applications/mimeinfo.cache"
fi

cp "$list" "$work/first"
"$register" "$built"
check "a second run changes nothing" cmp -s "$list" "$work/first"

if command -v xdg-mime >/dev/null; then
  check "xdg-mime names our entry" test "$(xdg-mime query default x-scheme-handler/com.velmoria.remote)" = \
    "com.velmoria.remote.desktop"
fi
if command -v gio >/dev/null; then
  check "gio names our entry" sh -c 'gio mime x-scheme-handler/com.velmoria.remote | head -1 | grep -q "com.velmoria.remote.desktop"'
fi

# No mimeapps.list at all: one is made with the section.
rm "$list"
"$register" "$built"
check "a new list has the section and the line" sh -c "grep -qxF '[Default Applications]' '$list' &&
  grep -qxF 'x-scheme-handler/com.velmoria.remote=com.velmoria.remote.desktop;' '$list'"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]

#pragma once

// xcb's XKB header names a structure field `explicit`, a C++ keyword; every
// use of the header goes through here.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

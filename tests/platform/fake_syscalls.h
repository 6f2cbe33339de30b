// The in-process tests' control of the stand-in system calls that they link in place of the host
// layer's own (fault/injector.h): failCall, limitTransfer, calls and reset, with the calls named
// as fake_sys::Call::open, fake_sys::Call::readdir and so on.
#pragma once

#include "fault/injector.h"

namespace fake_sys = fault_injection;

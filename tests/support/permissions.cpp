#include "support/permissions.h"

#ifdef __linux__
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {
#ifdef __linux__
constexpr unsigned overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Sets or clears the overriding capabilities in this thread's effective set. access(), which
// QFileInfo uses, grants root its permitted set unless told not to, so that is told too.
bool set_overrides(bool on) {
    const long bits = prctl(PR_GET_SECUREBITS);
    if (bits < 0)
        return false;
    const long fixup = on ? bits & ~long(SECBIT_NO_SETUID_FIXUP) : bits | SECBIT_NO_SETUID_FIXUP;
    if (prctl(PR_SET_SECUREBITS, fixup) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    if (on)
        data[0].effective |= overrides & data[0].permitted;
    else
        data[0].effective &= ~overrides;
    return syscall(SYS_capset, &header, data) == 0;
}
#endif
} // namespace

BindingPermissions::BindingPermissions() {
#ifndef _WIN32
    // On Windows Qt sets no more than the read-only attribute; those tests do not apply there.
    if (geteuid() != 0) {
        binding = true;
        return;
    }
#endif
#ifdef __linux__
    lowered = set_overrides(false);
    binding = lowered;
#endif
}

BindingPermissions::~BindingPermissions() {
#ifdef __linux__
    if (lowered)
        set_overrides(true);
#endif
}

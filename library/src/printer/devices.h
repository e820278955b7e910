// The devices present (qm_list_devices) as qm_open meets them: a usb:
// target found among them, and what to do about a node that did not open.
#pragma once

#include <string>

namespace quillmar {

// A usb:VENDOR:PRODUCT[:SERIAL] target: the file: (or serial:) target of the
// one device present with that identity, in *resolved. QM_OK with *resolved
// "" for any other target; QM_EINVAL for a malformed usb: target or several
// matches (the reason lists them), QM_EOPEN for none; QM_ENOMEM.
int resolve_usb_target(const char* target, std::string* resolved, std::string* reason);

}  // namespace quillmar

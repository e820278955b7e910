// What the command sends beside the library's exports: frames no export
// builds (raster bands, stored images) and the status request no export
// asks, over the connection the exports opened, through the library's send
// rule, lock, trace and deadlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qcli {

// The bytes of the commands the library has no export for.
inline constexpr uint8_t kInitialize[] = {0x1B, '@'};
// GS v 0 m xL xH yL yH: a raster bit image, rows of x bytes, MSB leftmost.
inline constexpr uint8_t kRasterImage[] = {0x1D, 'v', '0'};
// FS q n [xL xH yL yH d...]...: defines stored images 1..n (column format).
inline constexpr uint8_t kDefineStoredImages[] = {0x1C, 'q'};
// DLE EOT 2: the cause of an offline state.
inline constexpr uint8_t kOfflineCause[] = {0x10, 0x04, 0x02};

// Sends one frame whole with the library's send rule, under its lock and in
// its trace as `name`; false when it did not leave (nothing open, a failed
// or timed-out write).
bool send_frame(const char* name, std::vector<uint8_t> frame);

// Asks a three-byte real-time request and takes the first reply byte within
// the library's status deadline, after discarding stale input, as the status
// exports do. False when there is no reply.
bool ask(const char* name, const uint8_t (&request)[3], uint8_t* reply);

}  // namespace qcli

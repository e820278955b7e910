// The connection of a parsed target: the one place that knows which kind of
// transport each target kind takes.
#include <memory>
#include <string>

#include "core/transport.h"

namespace quillmar {

// Turns a parsed target into a connected transport that the caller owns, or into null with the
// failure set down in *why. Each kind that has to connect makes its object, tries it and, on
// failure, copies the platform's cause and text before the object goes; memory has nothing to
// connect. cannot_open() words the failures of nodes and serial lines alike, adding advice only
// where there is some.
std::string cannot_open(const std::string& path, const std::string& why) {
  const std::string advice = platform::device_advice(path.c_str());
  return path + ": cannot open: " + why + (advice.empty() ? "" : ": " + advice);
}

std::unique_ptr<Transport> open_transport(const Target& t, const TransportSettings& s,
                                          TransportFailure* why) {
  switch (t.kind) {
    case Target::Kind::kTcp: {
      auto link = std::make_unique<TcpLink>();
      bool socket_failed = false;
      if (!link->connect_host(t.where.c_str(), t.port, s.connect_ms, &socket_failed)) {
        why->cause = platform::failure_cause();
        why->reason = std::string(link->name()) + ": cannot connect: " + platform::failure_text();
        return nullptr;
      }
      return link;
    }
    case Target::Kind::kSerial:
    case Target::Kind::kFile: {
      auto link = std::make_unique<SerialLine>();
      if (t.kind == Target::Kind::kFile) {
        if (!link->open_node(t.where.c_str())) {
          why->cause = platform::failure_cause();
          why->reason = cannot_open(t.where, platform::failure_text());
          return nullptr;
        }
        return link;
      }
      const SerialLine::Opened o = link->open(t.where.c_str(), s.line);
      if (o != SerialLine::Opened::kOpen) {
        // What failed is read before the close, which may fail in turn.
        why->cause = platform::failure_cause();
        // kUnset means the path did open and is still held, so the reason speaks of settings and
        // leaves out the device advice.
        why->settings_refused = o == SerialLine::Opened::kUnset;
        why->reason = why->settings_refused
                          ? t.where + ": line settings refused: " + platform::failure_text()
                          : cannot_open(t.where, platform::failure_text());
        link->close();
        return nullptr;
      }
      return link;
    }
    case Target::Kind::kMemory: return std::make_unique<Memory>(s.replies);
  }
  // Reached only by a kind outside the enum, as each case returns; why->cause keeps the value it
  // came with.
  why->reason = "no such kind of target";
  return nullptr;
}

}  // namespace quillmar

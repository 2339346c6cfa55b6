#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
/// How a read of a client's socket went.
struct SocketRead
{
    std::size_t bytes = 0;
    bool again = false;  // nothing more to read now
    bool closed = false; // the peer closed, or the socket failed
};

/// Makes `socket` non-blocking and not inherited by programs we start.
[[nodiscard]] bool PrepareSocket(int socket);
/// Why no connection was accepted.
enum class AcceptFailure { None, NothingWaiting, NoDescriptors, Other };
/// A connection waiting on `listening`, non-blocking, or -1 and why.
[[nodiscard]] int AcceptClient(int listening, AcceptFailure &failure);
/// Reads what `socket` has, up to `size` bytes, without waiting.
[[nodiscard]] SocketRead ReadSome(int socket, std::uint8_t *buffer, std::size_t size);
/// The port `socket` is bound to, or 0.
[[nodiscard]] std::uint16_t LocalPort(int socket);
void CloseSocket(int socket);
} // namespace platform

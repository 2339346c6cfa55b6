#pragma once

namespace platform {
/// How many more files and sockets this process may open before the system refuses; a large
/// number where there is no such limit.
[[nodiscard]] long long FreeDescriptors();
} // namespace platform

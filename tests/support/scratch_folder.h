// A scratch folder for tests that write much or often.
#pragma once

#include <string>

namespace pointwright::testing {

// A new empty folder in memory where the system has such a file system
// (/dev/shm on Linux, and under Wine through
// its drive Z:), so that the disk does not set the pace; otherwise a
// new folder under the system's temporary folder. Whether it is in memory
// is returned through inMemory when given.
std::string MakeScratchFolder(bool *inMemory = nullptr);

}  // namespace pointwright::testing

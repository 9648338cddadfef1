// The source folders a test reads its fixtures from. Included into every
// test source by the build; a target that sets the macros itself keeps its own.
#pragma once

namespace quarnel_test_paths {
extern const char* const kTestDataDir;
extern const char* const kSourceDataDir;
}  // namespace quarnel_test_paths

#ifndef QUARNEL_TEST_DATA_DIR
#define QUARNEL_TEST_DATA_DIR (::quarnel_test_paths::kTestDataDir)
#endif
#ifndef QUARNEL_SOURCE_DATA_DIR
#define QUARNEL_SOURCE_DATA_DIR (::quarnel_test_paths::kSourceDataDir)
#endif

// UpdateInfo.h: what the open list tells about one update of its history,
// and what a table set passes on to the grid's update pane. One record for
// both, so that the table layer copies nothing.
#ifndef QUARNEL_CLIENT_CCORE_UPDATEINFO_H_
#define QUARNEL_CLIENT_CCORE_UPDATEINFO_H_

#include <cstdint>
#include <string>

struct TUpdateInfo {
  int ordinal = 0;  // permanent updates first, then local ones
  std::string user;
  int64_t time = 0;  // seconds since 1970, 0 for none
  std::string comment;
  bool list_permanent = false;
  bool update_permanent = false;
  bool saved = false;
  bool own = false;
  bool acknowledged = false;
};

#endif  // QUARNEL_CLIENT_CCORE_UPDATEINFO_H_

/*
 * Reads an add-on file's resources without loading it. readAddonManifest gets them through
 * tw_read_resources, checks the first stamp resource against the host's compiled stamp with
 * checkStamp, and splits the first filter-list resource into names. An unreadable file returns
 * false with an error. Damaged resources or a missing or mismatched stamp still return true, with
 * abiMismatch set.
 */
#include "engine/addons/AddonManifest.h"

#include "AddonAbi.h"

#include <platform/resources.h>

#include <algorithm>
#include <cstring>

namespace tw {

namespace {

constexpr type_code kStampType = tw_type_code("TWAB");
constexpr type_code kFiltersType = tw_type_code("TWFL");
constexpr const char* kRebuild = "; rebuild the add-on with this host's SDK";

std::string libraryOf(const TwAbiStamp& s) {
  // strnlen keeps the read inside the array when the field fills it with no terminating NUL.
  return std::string(s.cxxLibraryAbi, strnlen(s.cxxLibraryAbi, sizeof s.cxxLibraryAbi));
}

// "kit ABI 1 with CFilter of 1184 bytes", then whatever else differs from
// `other`; the host's side leaves out the words the add-on's side said.
std::string describe(const TwAbiStamp& s, const TwAbiStamp& other, bool host) {
  std::string d = (host ? "ABI " : "kit ABI ") + std::to_string(s.kitAbi) + " with " +
                  (host ? "" : "CFilter of ") + std::to_string(s.filterSize) + (host ? "" : " bytes");
  // Kit ABI and size are always named; frame offset and library are named only where the two
  // stamps differ.
  if (s.frameOffset != other.frameOffset) d += ", frame at " + std::to_string(s.frameOffset);
  if (libraryOf(s) != libraryOf(other)) d += ", C++ library " + libraryOf(s);
  return d;
}

std::string checkStamp(const std::vector<uint8>& data) {
  TwAbiStamp stamp;
  // The size must equal the struct exactly and the magic must lead before memcpy, e.g. a 12-byte
  // resource gives "its ABI stamp is damaged (12 bytes)".
  if (data.size() != sizeof stamp || std::memcmp(data.data(), kTwAbiStampMagic, sizeof kTwAbiStampMagic) != 0)
    return "its ABI stamp is damaged (" + std::to_string(data.size()) + " bytes)" + kRebuild;
  std::memcpy(&stamp, data.data(), sizeof stamp);
  constexpr TwAbiStamp here = tw_abi_stamp_here();
  if (stamp.kitAbi == here.kitAbi && stamp.filterSize == here.filterSize &&
      stamp.frameOffset == here.frameOffset && libraryOf(stamp) == libraryOf(here))
    return {};
  // E.g. add-on ABI 1 and size 1184 against host ABI 2 and size 1200 gives "built against kit ABI
  // 1 with CFilter of 1184 bytes; this host has ABI 2 with 1200; rebuild…".
  return "built against " + describe(stamp, here, false) + "; this host has " + describe(here, stamp, true) +
         kRebuild;
}

}  // namespace

bool readAddonManifest(const std::string& path, AddonManifest* out, std::string* error) {
  *out = AddonManifest{};
  std::vector<TwResource> resources;
  const status_t s = tw_read_resources(path.c_str(), &resources);
  // Only these statuses mean the file could not be read. Any other failure still returns true, so
  // the caller refuses the add-on as damaged instead of unreadable.
  if (s == B_ENTRY_NOT_FOUND || s == B_IO_ERROR || s == B_BAD_VALUE) {
    if (error) *error = "cannot read the file: " + std::string(tw_status_text(s));
    return false;
  }
  if (s != B_OK) {
    out->abiMismatch = std::string("its resources are damaged") + kRebuild;
    return true;
  }
  for (const TwResource& r : resources) {
    // Only the first resource of each type counts; later duplicates are ignored.
    if (r.type == kStampType && !out->stamped) {
      out->stamped = true;
      out->abiMismatch = checkStamp(r.data);
    } else if (r.type == kFiltersType && out->filters.empty()) {
      // Names one after another, each NUL-terminated.
      for (auto at = r.data.begin(); at != r.data.end();) {
        const auto end = std::find(at, r.data.end(), uint8(0));
        out->filters.emplace_back(at, end);
        // "A\0\0B" gives {"A","","B"}; a trailing NUL adds no empty name, and a last name without
        // one is kept.
        at = end == r.data.end() ? end : end + 1;
      }
    }
  }
  if (!out->stamped)
    out->abiMismatch = std::string("it carries no ABI stamp (not built with add_addon())") + kRebuild;
  return true;
}

}  // namespace tw

#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "hwaccel/catalogue.hpp"

namespace cw::gpu {

/// One encoder an adapter (or the processor entry) could drive, and whether this ffmpeg has it.
struct EncoderCap {
  std::string Name;   // ffmpeg encoder name, used as the video codec of a job
  std::string Codec;  // "h264", "hevc" or "av1"
  std::string Label;  // shown to the user
  bool Available = false;
  std::string Reason;  // why it is not available ("Cannot load libcuda.so.1"); "" when it is
};

/// {"name","codec","label","available","reason"}, all always written.
Json ToJson(const EncoderCap& cap);

/// The encoders of `vendor` on `os` ("cpu" gives the software ones; a vendor without entries
/// gives an empty list; on Linux "intel" and "amd" also get the VAAPI encoders), each marked
/// available when its name is a whole word of `listing`. Without a listing only libx264 of
/// "cpu" counts as available. Hardware entries marked so are merely listed: detection still
/// tries them. Pure; any thread.
std::vector<EncoderCap> capsForVendor(std::string_view listing, std::string_view vendor,
                                      bool listingAvailable, hwaccel::Os os = hwaccel::kHostOs);

}  // namespace cw::gpu

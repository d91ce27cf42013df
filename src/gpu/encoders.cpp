/*
 * Builds the capability lists an adapter or the processor shows from the shared encoder table, and
 * writes one capability as JSON.
 */
#include "gpu/encoders.hpp"

#include "common/text.hpp"

namespace cw::gpu {

Json ToJson(const EncoderCap& cap) {
  Json j = Json::object();
  j["name"] = cap.Name;
  j["codec"] = cap.Codec;
  j["label"] = cap.Label;
  j["available"] = cap.Available;
  j["reason"] = cap.Reason;
  return j;
}

std::vector<EncoderCap> capsForVendor(std::string_view listing, std::string_view vendor,
                                      bool listingAvailable, hwaccel::Os os) {
  std::vector<EncoderCap> caps;
  // On Linux an intel or amd adapter also receives the table's "vaapi" entries, after or among its
  // own in table order.
  const bool vaapi = os == hwaccel::Os::Linux && (vendor == "intel" || vendor == "amd");
  for (const auto& e : hwaccel::EncoderTable()) {
    if (e.Vendor != vendor && !(vaapi && e.Vendor == "vaapi")) continue;
    // With a listing, a whole-word match of the name decides; without one, only cpu's libx264 is
    // marked. Reason is left empty here.
    bool available = listingAvailable ? text::ContainsWord(listing, e.Name)
                                      : (vendor == "cpu" && e.Name == "libx264");
    caps.push_back(EncoderCap{std::string(e.Name), std::string(e.Codec), std::string(e.ShortLabel),
                              available, {}});
  }
  return caps;
}

}  // namespace cw::gpu

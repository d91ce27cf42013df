#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log.hpp"
#include "config/config.hpp"
#include "common/text.hpp"
#include "config/tools.hpp"
#include "platform/fs.hpp"

namespace cw::config {

namespace {

std::string zipErrorText(zip_error_t* e) { return text::Lower(zip_error_strerror(e)); }

// The entry's name in lower case, reduced to its last component, so no name can point outside
// the tools folder.
std::string reducedName(std::string_view entryName) {
  std::string name = text::Lower(std::string(entryName));
  auto pos = name.find_last_of("/\\");
  if (pos != std::string::npos) name.erase(0, pos + 1);
  return name;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// Streams one entry into `out`; libzip checks the CRC-32 at the end of the data, and the byte
// count is checked against the declared size here.
Status copyEntry(zip_file_t* zf, platform::PendingFile& out, zip_uint64_t size,
                 std::vector<char>& buf) {
  zip_uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
    if (n < 0) return Fail(zipErrorText(zip_file_get_error(zf)));
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    if (total > size) return Fail("entry is larger than its declared size");
    if (auto st = out.Write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !st) {
      return st;
    }
  }
  if (total != size) return Fail("entry is shorter than its declared size");
  return {};
}

}  // namespace

Unpacked Config::ExtractZip(std::string_view bytes) const {
  std::string bin = BinDir();
  const std::string_view names[] = {kFFmpegName, kFFprobeName};
  ToolPaths targets{platform::JoinPath({bin, kFFmpegName}),
                    platform::JoinPath({bin, kFFprobeName})};
  Unpacked out;
  // Only what is there afterwards is handed on; every tool missing then says why.
  auto finish = [&](std::vector<UnpackFailure> failures) {
    out.Paths.FFmpeg = platform::Exists(targets.FFmpeg) ? targets.FFmpeg : "";
    out.Paths.FFprobe = platform::Exists(targets.FFprobe) ? targets.FFprobe : "";
    for (auto& f : failures) out.Failures.push_back(std::move(f));
    for (std::string_view name : names) {
      bool present = !(name == kFFmpegName ? out.Paths.FFmpeg : out.Paths.FFprobe).empty();
      bool named = std::any_of(out.Failures.begin(), out.Failures.end(),
                               [&](const UnpackFailure& f) { return f.Tool == name; });
      if (!present && !named) out.Failures.push_back({std::string(name), Error("not in the archive")});
    }
    return out;
  };
  if (platform::Exists(targets.FFmpeg) && platform::Exists(targets.FFprobe)) return finish({});

  zip_error_t zerr;
  zip_error_init(&zerr);
  // libzip reads zero bytes as an archive without entries; it is no archive at all.
  if (bytes.empty()) zip_error_set(&zerr, ZIP_ER_NOZIP, 0);
  zip_source_t* src = bytes.empty()
                          ? nullptr
                          : zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  zip_t* raw = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_RDONLY, &zerr);
  if (raw == nullptr) {
    if (src != nullptr) zip_source_free(src);
    std::string why = zipErrorText(&zerr);
    log::Stdf("[config] zip open failed: {}", why);
    zip_error_fini(&zerr);
    std::vector<UnpackFailure> failures;
    for (std::string_view name : names)
      if (!platform::Exists(name == kFFmpegName ? targets.FFmpeg : targets.FFprobe))
        failures.push_back({std::string(name), Error::Wrap("open archive", Error(why))});
    return finish(std::move(failures));
  }
  zip_error_fini(&zerr);
  std::unique_ptr<zip_t, ZipCloser> archive(raw);

  std::vector<UnpackFailure> failures;
  auto failed = [&](const std::string& name, Error why) {
    log::Stdf("[config] extract {} failed: {}", name, why.message());
    failures.push_back({name, std::move(why)});
  };
  std::vector<char> buf(1 << 20);
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      continue;
    }
    std::string name = reducedName(st.name);
    if (name != kFFmpegName && name != kFFprobeName) continue;
    std::string outPath = platform::JoinPath({bin, name});
    // Whatever is there stays: a tool is never overwritten.
    if (platform::Exists(outPath)) continue;

    zip_uint64_t size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    log::Stdf("[config] extracting {} ({} bytes)...", name, size);

    zip_file_t* zf = zip_fopen_index(archive.get(), index, 0);
    if (zf == nullptr) {
      failed(name, Error(zipErrorText(zip_get_error(archive.get()))));
      continue;
    }
    // Written under no final name and committed only once complete and checked, so a crash
    // never leaves a partial tool that later starts would take as present.
    auto file = platform::PendingFile::Create(bin, 0755);
    if (!file) {
      zip_fclose(zf);
      failed(name, file.error());
      continue;
    }
    Status copied = copyEntry(zf, *file, size, buf);
    int closeErr = zip_fclose(zf);
    if (copied && closeErr != 0) {
      zip_error_t e;
      zip_error_init_with_code(&e, closeErr);
      copied = Fail(zipErrorText(&e));
      zip_error_fini(&e);
    }
    if (copied) copied = file->Commit(outPath, false);
    if (!copied) {
      file->Discard();
      failed(name, copied.error());
    }
  }
  return finish(std::move(failures));
}

}  // namespace cw::config

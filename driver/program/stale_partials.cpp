#include "driver/program/stale_partials.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/output/set_claims.h"
#include "driver/platform/platform.h"
#include "qvt/file_kind.h"

namespace fs = std::filesystem;

namespace {

// A process number as std::to_string writes one (no sign, no leading
// zero); 0 for any other text, which no run of ours wrote.
long process_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 18 || digits[0] < '1' || digits[0] > '9') return 0;
  long pid = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return r.ec == std::errc{} && r.ptr == digits.data() + digits.size() ? pid : 0;
}

// The process of a name `stem`.PID.partial; 0 for any other name.
long partial_process(std::string_view name, std::string_view& stem) {
  constexpr std::string_view tail = ".partial";
  if (!name.ends_with(tail)) return 0;
  name.remove_suffix(tail.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  stem = name.substr(0, dot);
  return process_number(name.substr(dot + 1));
}

// Whether what process `pid` left may go: another process's, and gone.
bool gone(long pid) { return pid != 0 && pid != process_id() && !process_alive(pid); }

bool is(const fs::directory_entry& e, fs::file_type t) {
  std::error_code ec;
  return e.symlink_status(ec).type() == t;
}

// A data set's file name split at its last dot: the base and whether the
// ending is a header's (qvt) or a channel's (digits, or digits and
// ".rsp" for its response); nothing for others.
struct set_file {
  std::string base;
  bool channel = false;
};
std::optional<set_file> set_file_of(std::string_view name) {
  if (name.ends_with(".rsp")) {
    const std::optional<set_file> f = set_file_of(name.substr(0, name.size() - 4));
    return f && f->channel ? f : std::nullopt;
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ending = name.substr(dot + 1);
  if (ending == "qvt") return set_file{std::string(name.substr(0, dot)), false};
  if (ending.empty()) return std::nullopt;
  for (const char c : ending)
    if (c < '0' || c > '9') return std::nullopt;
  return set_file{std::string(name.substr(0, dot)), true};
}

// Whether the header `header` may name the file `name`. A data set put in
// place names its channel and response files aside for a moment
// (driver/output/set_writer.h): a run killed then leaves a whole data set
// whose channels are those files, and they are no leftovers. A header too large to be
// read at once is taken to name it.
bool header_names(const fs::path& header, const std::string& name) {
  constexpr std::size_t most = std::size_t{1} << 20;
  std::ifstream in(header, std::ios::binary);
  if (!in) return false;
  std::string text(most + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text.size() > most || text.find(name) != std::string::npos;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// What runs that are gone left in an output folder, by the data set names
// that a run holding them would have claimed.
struct left_behind {
  struct file {
    fs::path path;
    bool channel;  // else a header
  };
  std::map<std::string, std::vector<file>> files;  // BASE -> its .partial files
  struct folder {
    fs::path path;
    std::vector<std::string> bases;  // the data sets of its pieces
  };
  std::vector<folder> folders;  // .mtconv.PID/
};

// Seen as `listing` lists the folder `out_dir`.
left_behind look(const std::string& out_dir, qvt_path::folder_listing& listing) {
  constexpr std::string_view aside_folder = ".mtconv.";
  left_behind left;
  listing.list(out_dir, [&](std::string_view name, qvt_path::listed_kind kind) {
    std::string_view stem;
    if (const long pid = partial_process(name, stem); pid != 0) {
      // A link or a folder of that name is no file a run of ours made.
      const std::optional<set_file> f = set_file_of(stem);
      if (f && kind == qvt_path::listed_kind::regular && gone(pid))
        left.files[f->base].push_back({fs::path(out_dir) / name, f->channel});
    } else if (name.starts_with(aside_folder) && kind == qvt_path::listed_kind::folder &&
               gone(process_number(name.substr(aside_folder.size())))) {
      left_behind::folder f{fs::path(out_dir) / name, {}};
      std::error_code inner;
      for (fs::directory_iterator p(f.path, inner), end; !inner && p != end;
           p.increment(inner))
        if (const auto piece = narrow_name(p->path().filename()))
          if (const std::optional<set_file> s = set_file_of(*piece)) f.bases.push_back(s->base);
      left.folders.push_back(std::move(f));
    }
  });
  return left;
}

}  // namespace

void remove_stale_report_partials(const std::string& report) {
  const fs::path path(report);
  const std::optional<std::string> name = narrow_name(path.filename());
  if (!name || name->empty()) return;
  std::error_code ec;
  for (fs::directory_iterator it(path.has_parent_path() ? path.parent_path() : fs::path("."), ec),
       last;
       !ec && it != last; it.increment(ec)) {
    const std::optional<std::string> entry = narrow_name(it->path().filename());
    std::string_view stem;
    if (!entry) continue;
    const long pid = partial_process(*entry, stem);
    if (pid != 0 && stem == *name && is(*it, fs::file_type::regular) && gone(pid))
      remove_quietly(it->path());
  }
}

void remove_stale_set_partials(const std::string& out_dir,
                               qvt_path::folder_listing& listing) {
  const left_behind left = look(out_dir, listing);
  if (left.files.empty() && left.folders.empty()) return;
  // Each only under the claim of its data sets: a run on another machine
  // writing into a shared folder is no process of this one, but it holds
  // its names' claims, so its files stay.
  set_claims claims;
  for (const auto& [base, files] : left.files) {
    if (claims.claim(out_dir, {base}) != set_claims::outcome::taken) continue;
    const fs::path header = fs::path(out_dir) / (base + ".qvt");
    for (const left_behind::file& f : files)
      if (!f.channel || !header_names(header, f.path.filename().string()))
        remove_quietly(f.path);
  }
  for (const left_behind::folder& f : left.folders) {
    if (claims.claim(out_dir, f.bases) != set_claims::outcome::taken) continue;
    std::error_code ec;
    for (fs::directory_iterator p(f.path, ec), end; !ec && p != end; p.increment(ec))
      if (is(*p, fs::file_type::regular) || is(*p, fs::file_type::symlink)) remove_quietly(p->path());
    // Only when it is empty now: anything else in it is no run's of ours.
    remove_quietly(f.path);
  }
  claims.release();
}

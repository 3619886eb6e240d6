/*
 * Reads the accepted bearer tokens from a private file, making the file with one random token when
 * it is absent, and names the caller whose token a request carries. LoadOrCreateTokens runs
 * CreateToken if needed and then ReadTokens, so a new file meets the same checks as an old one.
 * ParseTokens fills the TokenSet only when the whole text is sound. TokenSet::Caller then compares
 * an Authorization value with the tokens through BearerMatches.
 */
#include "Token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "PrivateFiles.h"

namespace kova::host {

namespace {

constexpr size_t kTokenBytes = 32;
constexpr size_t kTokenHexLength = 2 * kTokenBytes;
constexpr size_t kMaxNameLength = 64;
// Far beyond any list of tokens people keep by hand.
constexpr size_t kMaxFileBytes = 64 * 1024;

struct Fd {
  explicit Fd(int v) : fd(v) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

// Removes a temporary file unless it was handed over.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::string Reason(const std::string& what, const std::string& path, int err) {
  std::string line = what + " " + path;
  if (err != 0) line += ": " + std::string(std::strerror(err));
  return line;
}

// 32 random bytes become 64 digits, high half first: 0xa7 gives a7. getrandom may be interrupted
// or give fewer bytes than asked, so it is called until all have come.
bool RandomHex(std::string* out) {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  out->clear();
  for (unsigned char b : bytes) {
    out->push_back(kHex[b >> 4]);
    out->push_back(kHex[b & 0x0F]);
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes a new token beside `path` and links it into place: link() never
// replaces a file, so a token another process made first is kept, and no
// reader ever sees a half-written file. Returns 0, EEXIST, or another errno.
int CreateToken(const std::string& path, std::string* error) {
  std::string hex;
  if (!RandomHex(&hex)) {
    *error = Reason("cannot get random bytes for token file", path, errno);
    // A fixed code rather than errno, because the caller takes EEXIST to mean that a token file is
    // already there.
    return EIO;
  }
  // mkostemp writes the chosen name over the X's in place, so temp.path is then the file to link
  // and to remove.
  TempFile temp{path + ".XXXXXX"};
  Fd fd(::mkostemp(&temp.path[0], O_CLOEXEC));  // mode 0600
  if (fd.fd < 0) {
    int err = errno;
    // No file was made, so the destructor must not unlink the bare pattern.
    temp.path.clear();
    *error = Reason("cannot create token file", path, err);
    return err;
  }
  // The sync comes before the link, so that the final name does not lead to bytes that are not on
  // disk yet.
  if (!WriteAll(fd.fd, hex + "\n") || ::fsync(fd.fd) != 0) {
    *error = Reason("cannot write token file", path, errno);
    return EIO;
  }
  if (::link(temp.path.c_str(), path.c_str()) != 0) {
    int err = errno;
    // EEXIST leaves *error alone, since the caller goes on to read the file that is there.
    if (err != EEXIST) *error = Reason("cannot create token file", path, err);
    return err;
  }
  return 0;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-' || c == '@';
}

// Both cases of a to f are accepted, but BearerMatches compares bytes, so a client must send the
// token just as the file writes it.
bool IsToken(const std::string& word) {
  if (word.size() != kTokenHexLength) return false;
  for (char c : word)
    if (!IsHex(c)) return false;
  return true;
}

bool IsName(const std::string& word) {
  if (word.empty() || word.size() > kMaxNameLength) return false;
  for (char c : word)
    if (!IsNameChar(c)) return false;
  return true;
}

// The words of one line, split at spaces and tabs.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    // CR counts as white space too, so a file with CRLF line ends gives the same words.
    const size_t start = line.find_first_not_of(" \t\r\v\f", at);
    if (start == std::string::npos) break;
    size_t end = line.find_first_of(" \t\r\v\f", start);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// Judges the file's text line by line. A reason names the line, never its
// words: they may hold a token.
bool ParseTokens(const std::string& text, const std::string& path, TokenSet* tokens,
                 std::string* error) {
  std::vector<NamedToken> found;
  size_t start = 0;
  // Blank and comment lines are counted, so number is the line an editor shows. A last line
  // without a newline ends at the text's size, and start, one past it, stops the loop.
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> words = Words(text.substr(start, end - start));
    start = end + 1;
    if (words.empty() || words[0][0] == '#') continue;
    const std::string where = path + " line " + std::to_string(number);
    NamedToken entry;
    if (words.size() == 1) {
      // A second line with a bare token is refused below, as both would bear the name
      // kBareTokenName.
      entry = NamedToken{kBareTokenName, words[0]};
    } else if (words.size() == 2) {
      entry = NamedToken{words[0], words[1]};
    } else {
      *error = "token file line is not NAME TOKEN: " + where;
      return false;
    }
    if (!IsName(entry.name)) {
      *error = "token file name is not 1 to 64 of A-Z a-z 0-9 . _ @ -: " + where;
      return false;
    }
    if (!IsToken(entry.token)) {
      *error = "token file token is not 64 hex characters: " + where;
      return false;
    }
    for (const NamedToken& other : found) {
      if (other.name == entry.name) {
        *error = "token file names " + entry.name + " twice: " + where;
        return false;
      }
      if (other.token == entry.token) {
        *error = "token file holds the same token twice: " + where;
        return false;
      }
    }
    found.push_back(std::move(entry));
  }
  if (found.empty()) {
    *error = Reason("token file holds no token:", path, 0);
    return false;
  }
  *tokens = TokenSet(std::move(found));
  return true;
}

bool ReadTokens(const std::string& path, TokenSet* tokens, std::string* error) {
  // Never through a symlink, and a FIFO planted there does not hang the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (fd.fd < 0) {
    *error = Reason("cannot open token file", path, errno);
    return false;
  }
  struct stat st;
  // Asked of the open descriptor, so the file judged is the one read below even if the path
  // changes meanwhile.
  if (::fstat(fd.fd, &st) != 0) {
    *error = Reason("cannot stat token file", path, errno);
    return false;
  }
  const std::string problem = PrivateFileProblem(st);
  if (!problem.empty()) {
    *error = "token file " + path + " " + problem;
    return false;
  }
  char buf[4096];
  std::string text;
  for (;;) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = Reason("cannot read token file", path, errno);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Checked after each piece, so text grows at most 4096 bytes past the limit; exactly 65536
    // bytes are accepted.
    if (text.size() > kMaxFileBytes) {
      *error = Reason("token file is over 64 KiB:", path, 0);
      return false;
    }
  }
  return ParseTokens(text, path, tokens, error);
}

}  // namespace

bool LoadOrCreateTokens(const std::string& path, TokenSet* tokens, std::string* error) {
  if (path.empty()) {
    *error = "no token file given";
    return false;
  }
  struct stat st;
  // lstat sees a symlink itself, so a dangling one counts as present, is not replaced, and is
  // refused when ReadTokens opens it.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = Reason("cannot stat token file", path, errno);
      return false;
    }
    int rc = CreateToken(path, error);
    // On EEXIST another process made the file after the lstat, and its tokens are the ones read.
    if (rc != 0 && rc != EEXIST) return false;
  }
  return ReadTokens(path, tokens, error);
}

bool BearerMatches(const std::string& token, const std::string& authorization) {
  static const char kScheme[] = "Bearer ";
  const size_t scheme = sizeof kScheme - 1;
  // A 64-digit token needs a value of exactly 7 + 64 = 71 bytes, which also keeps the loop below
  // in range. An empty token matches nothing.
  if (token.empty() || authorization.size() != scheme + token.size()) return false;
  if (authorization.compare(0, scheme, kScheme) != 0) return false;
  // Differences are gathered over the whole token, so the loop runs its full length wherever the
  // first wrong character lies.
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    diff |= static_cast<unsigned char>(authorization[scheme + i] ^ token[i]);
  }
  return diff == 0;
}

}  // namespace kova::host

namespace kova::host {

// Goes on after a match, so that the number of comparisons does not depend on the matching token's
// place in the list. Null when none matches; otherwise the name belongs to this set and must not
// be used after the set is gone.
const std::string* TokenSet::Caller(const std::string& authorization) const {
  const std::string* caller = nullptr;
  for (const NamedToken& t : tokens_) {
    const bool match = BearerMatches(t.token, authorization);
    if (match && caller == nullptr) caller = &t.name;
  }
  return caller;
}

}  // namespace kova::host

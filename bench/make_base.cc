// mendrel-bench-make: writes a netmail base of N messages, through the
// library, for the benchmarks.  The same arguments always give the same base.
//
//   mendrel-bench-make <base id> <N> [seed [splits [free]]]
//
// Of every ten messages two come from the robot (its answers), one goes to
// the robot with three requests in its subject, the rest is ordinary mail
// between points and nodes.  Each text has the kludges a tosser or editor
// leaves (MSGID, PID and the netmail INTL/FMPT/TOPT lines), 10 to 40 body
// lines, a tearline and origin, Via lines and SEEN-BY/PATH lines.  With
// `splits`, only the first that many messages to the robot hold three
// requests; the later ones hold one and are left alone by /subj.  With
// `free`, that many ordinary messages spread evenly over the base are killed
// once all are written, so that a Squish area holds as many free frames
// (none of them next to another).  MENDREL_BENCH_SHORT=1 makes texts of one
// to three lines: a base's files hold at most 2 GiB (31-bit positions), and
// ten million messages of the full kind would need several times that.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/base_formats.h>
#include <varkit/stream_factories.h>

namespace {

// splitmix64: small, fast and the same everywhere (the standard library's
// distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  uint64_t state_;
};

const char* const kPeople[] = {"Ivan Petrov",   "Sergey Smirnov", "Anna Kuznetsova", "John Smith",
                               "Olga Popova",   "Dmitry Volkov",  "Pavel Sokolov",   "Maria Lebedeva",
                               "Alexey Kozlov", "Nikolay Novikov", "Elena Morozova", "Sysop"};
const char* const kFiles[] = {"nodelist.zip", "pointlist.zip", "files.lst", "nodediff.a12",
                              "allfiles.rar", "fidonews.arj", "%LIST",    "%HELP",
                              "infopack.zip", "ftsc.zip",     "rules.txt", "segment.rar"};
const char* const kSubjects[] = {"Re: meeting on Saturday", "Hello from zone 1", "Nodelist question",
                                 "Re: Re: your point",       "Test",             "Mailer setup",
                                 "Re: files on hold",        "Routing",          "Happy new year!"};
const char* const kWords[] = {"the",   "node",  "point", "mail",   "files", "please", "send",
                              "today", "poll",  "hub",   "zone",   "net",   "thanks", "for",
                              "your",  "reply", "about", "modem",  "line",  "echo",   "area",
                              "will",  "be",    "on",    "hold",   "and",   "next",   "week"};
const char* const kTearlines[] = {"--- PointEd 3.1", "--- PointEd 3.0", "---", "--- robot 1.0"};

std::string Sentence(Random& rnd) {
  std::string line;
  const int words = rnd.Between(3, 12);
  for (int w = 0; w < words; ++w) {
    if (w > 0) line += ' ';
    line += rnd.Pick(kWords);
  }
  line += '.';
  line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return line;
}

varkit::FtnAddress RandomAddress(Random& rnd) {
  varkit::FtnAddress a;
  a.zone = 2;
  a.net = static_cast<int16_t>(rnd.Pick({5020, 5030, 450, 463}));
  a.node = static_cast<int16_t>(rnd.Between(1, 999));
  a.point = static_cast<int16_t>(rnd.Below(3) == 0 ? rnd.Between(1, 30) : 0);
  return a;
}

std::string TwoDigits(int v) {
  char text[12];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

bool Finish(varkit::MessageBase& base, const std::string& from, const std::string& to,
            const std::string& subject, const varkit::FtnAddress& from_addr,
            const varkit::FtnAddress& to_addr, bool no_msgid, const varkit::MsgDateTime& written,
            uint32_t attributes);

bool WriteOne(varkit::MessageBase& base, Random& rnd, int index, int& splits_left) {
  const varkit::FtnAddress robot_addr{2, 5020, 1, 0};
  const int kind = index % 10;  // 0, 1: from the robot; 2: to the robot
  varkit::FtnAddress from_addr = RandomAddress(rnd);
  varkit::FtnAddress to_addr = RandomAddress(rnd);
  std::string from = rnd.Pick(kPeople);
  std::string to = rnd.Pick(kPeople);
  std::string subject = rnd.Pick(kSubjects);
  uint32_t attributes = varkit::AttrPrivate;
  if (kind < 2) {
    from = "FileServer";
    from_addr = robot_addr;
    subject = std::string("Re: ") + rnd.Pick(kFiles);
    attributes |= varkit::AttrLocal;
  } else if (kind == 2) {
    to = "FileServer";
    to_addr = robot_addr;
    subject = rnd.Pick(kFiles);
    if (splits_left > 0) {
      --splits_left;
      subject = subject + " " + rnd.Pick(kFiles) + " " + rnd.Pick(kFiles);
    }
    attributes |= varkit::AttrFileRequest;
  }
  varkit::MsgDateTime written{static_cast<uint16_t>(rnd.Below(24)),
                              static_cast<uint16_t>(rnd.Below(60)),
                              static_cast<uint16_t>(rnd.Below(60)),
                              0,
                              static_cast<uint16_t>(rnd.Between(1, 28)),
                              static_cast<uint16_t>(rnd.Between(1, 12)),
                              static_cast<uint16_t>(rnd.Between(2019, 2026))};

  if (!base.CreateMessage()) return false;
  // The serial is made here rather than from the clock, which hands out one
  // serial per hundredth of a second and would make the base differ per run.
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(0x5A000000u + index));
  // MENDREL_BENCH_NO_MSGID=1: no MSGID line, the addresses as netmail lines
  // only (a JAM area then stores no MSGID subfield at all).
  const bool no_msgid = std::getenv("MENDREL_BENCH_NO_MSGID") != nullptr;
  if (no_msgid) {
    base.PutString("\x01INTL " + varkit::FormatAddress3D(to_addr) + " " +
                   varkit::FormatAddress3D(from_addr));
    if (from_addr.point != 0) base.PutString("\x01" "FMPT " + std::to_string(from_addr.point));
    if (to_addr.point != 0) base.PutString("\x01TOPT " + std::to_string(to_addr.point));
  } else {
    base.PutString(std::string("\x01MSGID: ") + varkit::FormatAddress(from_addr) + " " + serial);
  }
  // MENDREL_BENCH_SHORT=1: one to three body lines and nothing else, so
  // that ten million messages fit in files of 31-bit positions.
  const bool short_text = std::getenv("MENDREL_BENCH_SHORT") != nullptr;
  if (short_text) {
    const int lines = rnd.Between(1, 3);
    for (int l = 0; l < lines; ++l) base.PutString(Sentence(rnd));
    return Finish(base, from, to, subject, from_addr, to_addr, no_msgid, written, attributes);
  }
  base.PutString(std::string("\x01PID: ") + (kind < 2 ? "robot 1.0" : "PointEd 3.1"));
  const int lines = rnd.Between(10, 40);
  for (int l = 0; l < lines; ++l) base.PutString(rnd.Below(6) == 0 ? std::string() : Sentence(rnd));
  base.PutString(rnd.Pick(kTearlines));
  base.PutString(" * Origin: " + std::string(rnd.Pick(kSubjects)) + " (" +
                 varkit::FormatAddress(from_addr) + ")");
  const int vias = rnd.Between(1, 3);
  for (int v = 0; v < vias; ++v) {
    base.PutString("\x01Via 2:5020/" + std::to_string(rnd.Between(1, 99)) + " @" +
                   std::to_string(written.Year) + TwoDigits(written.Month) + TwoDigits(written.Day) +
                   "." + TwoDigits(written.Hour) + TwoDigits(v) + "00.UTC Tosser 2.0");
  }
  base.PutString("SEEN-BY: 5020/1 " + std::to_string(from_addr.node) + " " +
                 std::to_string(to_addr.node));
  base.PutString("\x01PATH: 5020/1 " + std::to_string(from_addr.node));
  return Finish(base, from, to, subject, from_addr, to_addr, no_msgid, written, attributes);
}

// The header of the message made, then the message written and closed.
bool Finish(varkit::MessageBase& base, const std::string& from, const std::string& to,
            const std::string& subject, const varkit::FtnAddress& from_addr,
            const varkit::FtnAddress& to_addr, bool no_msgid, const varkit::MsgDateTime& written,
            uint32_t attributes) {
  base.SetFrom(from);
  base.SetTo(to);
  base.SetSubject(subject);
  if (!no_msgid) base.SetFromAndToAddress(from_addr, to_addr, false);  // keeps the serial
  base.SetWrittenDateTime(written);
  base.SetArrivedDateTime(written);
  for (uint32_t mask = 1; mask <= 0x8000; mask <<= 1) {
    base.SetAttribute(mask, (attributes & mask) != 0);
  }
  const bool written_ok = base.WriteMessage();
  base.CloseMessage();
  return written_ok;
}

// Kills `kills` ordinary messages (kind 5 of ten) spread evenly over the
// `count` written, from the last one back so that the numbers of those still
// to kill do not move.
bool KillSpread(varkit::MessageBase& base, int count, int kills) {
  const int tens = count / 10;
  if (kills > tens) kills = tens;
  for (int k = kills - 1; k >= 0; --k) {
    const int index = static_cast<int>(static_cast<int64_t>(k) * tens / kills) * 10 + 5;
    base.Seek(index + 1);
    if (!base.SeekFound() || !base.KillMessage()) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mendrel-bench-make <base id> <N> [seed [splits [free]]]\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20260101;
  int splits_left = argc > 4 ? std::atoi(argv[4]) : count;
  const int free_frames = argc > 5 ? std::atoi(argv[5]) : 0;
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  varkit::BaseFormat kind;
  std::string path;
  varkit::ParseBaseId(argv[1], kind, path);
  if (!varkit::NewBase(base, argv[1]) || !base->Create(path)) {
    std::fprintf(stderr, "mendrel-bench-make: cannot create %s\n", argv[1]);
    return 1;
  }
  base->SetBaseType(0);  // netmail: INTL, FMPT and TOPT lines are written
  Random rnd(seed);
  for (int i = 0; i < count; ++i) {
    if (!WriteOne(*base, rnd, i, splits_left)) {
      std::fprintf(stderr, "mendrel-bench-make: message %d: %s\n", i + 1,
                   varkit::ErrorText(base->GetError()).c_str());
      return 1;
    }
  }
  if (free_frames > 0 && !KillSpread(*base, count, free_frames)) {
    std::fprintf(stderr, "mendrel-bench-make: kill: %s\n",
                 varkit::ErrorText(base->GetError()).c_str());
    return 1;
  }
  varkit::CloseBase(base);
  return 0;
}

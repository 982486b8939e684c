// Start-up benchmark: the real program launched as a user would (no WebDriver), watched
// from outside through X11 on a fresh Xvfb per run.
//
// For each run it records, in milliseconds after the launch:
//   map      the program's main window mapped (MapNotify on the root window)
//   drawn    the first picture of the window that is not one flat colour (the page drew)
//   settled  the last change of the window's pixels before `--settle-ms` without any
//   frames   the number of distinct pictures seen up to then
//   cpu      CPU seconds of the program and every process below it, read when settled
// and, from the program's own trace (CORVANE_STARTUP_TRACE=1), the time of each of its
// start-up stages (main, gtk-init, window-created, view-created, load-finished, ...).
//
// The anchor is a plain GTK window of the same size that draws a dark page with one
// light bar, started the same way; program and anchor runs alternate, so both see the
// same machine. The load average is printed beside every run and the summary.
//
// Each run gets its own profile folder with `--hosts N` hosts that never answer (an
// address of TEST-NET-1 and a closed local port), so start-up is measured with hosts
// whose servers are away.
//
//   startup_bench --program PATH [--runs N] [--hosts N] [--settle-ms MS]
//                 [--deadline-ms MS] [--variant "NAME=VALUE ..."]... [--frames DIR]
//
// Each `--variant` is one more way to start the program: the variables given are added
// to its environment, and a word "program=PATH" starts another build instead (an older
// one, to compare in the same run); every round runs the anchor and each variant once,
// in a rotating order. Without any, the program runs as it is.
//
// Run inside scripts/test-env.sh (the target bench_startup does), never in a real home.
#include "lib/machine_load.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <gtk/gtk.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "startup_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- the anchor: a plain GTK window ------------------------------------------------

gboolean draw_anchor(GtkWidget* widget, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 23 / 255.0, 23 / 255.0, 23 / 255.0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
  cairo_rectangle(cr, 40, 40, gtk_widget_get_allocated_width(widget) - 80, 24);
  cairo_fill(cr);
  return TRUE;
}

int run_anchor() {
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Anchor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(draw_anchor), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// ---- processes ----------------------------------------------------------------------

struct Xvfb {
  pid_t pid = -1;
  std::string display;
};

Xvfb start_xvfb() {
  int fds[2];
  if (::pipe(fds) != 0) die("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    ::dup2(fds[1], 3);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  const double deadline = now_ms() + 30000;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0 || ::poll(&p, 1, left) <= 0) die("Xvfb did not report its display number within 30 s");
    char c;
    if (::read(fds[0], &c, 1) != 1) die("Xvfb exited before reporting its display number");
    if (c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  return {pid, ":" + number};
}

void end_process(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const double deadline = now_ms() + 10000;
  while (now_ms() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(20000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// CPU seconds (user + system) of `root` and every process below it.
double tree_cpu_seconds(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, double> cpu;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  DIR* proc = ::opendir("/proc");
  if (!proc) return NAN;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    std::string skip;
    for (int i = 0; i < 9; ++i) rest >> skip;  // pgrp .. cmajflt
    double utime = 0, stime = 0;
    rest >> utime >> stime;
    parent[static_cast<pid_t>(pid)] = static_cast<pid_t>(ppid);
    cpu[static_cast<pid_t>(pid)] = (utime + stime) / tick;
  }
  ::closedir(proc);
  double total = 0;
  for (auto& [pid, seconds] : cpu) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == root) {
        total += seconds;
        break;
      }
  }
  return total;
}

// ---- one run ------------------------------------------------------------------------

struct Options {
  std::string program;
  std::string self;
  int runs = 5;
  int hosts = 3;
  double settle_ms = 1500;
  double deadline_ms = 60000;
  std::vector<std::vector<std::string>> variants;  // extra environment of each variant
  std::string frames;
};

struct Run {
  bool anchor = false;
  int variant = 0;
  std::optional<double> map, drawn, settled;
  int frames = 0;
  double cpu = NAN;
  std::map<std::string, double> stages;  // the program's own trace: ms after launch
  std::map<std::string, double> stage_cpu;  // and the program process's CPU ms by then
  std::string load;
};

fs::path make_profile(const Options& opt, const fs::path& root) {
  for (auto sub : {"home", "config/corvane", "data", "cache", "runtime"}) fs::create_directories(root / sub);
  fs::permissions(root / "runtime", fs::perms::owner_all);
  std::ofstream hosts(root / "config/corvane/hosts.toml");
  for (int i = 0; i < opt.hosts; ++i) {
    bool local = i % 2 == 1;
    hosts << "[[hosts]]\nname = \"away-" << i << "\"\nhostname = \"" << (local ? "127.0.0.1" : "192.0.2.1")
          << "\"\nuser = \"ops\"\nport = " << (local ? 1 : 22) << "\n\n";
  }
  return root;
}

pid_t launch(const Options& opt, bool anchor, int variant, const std::string& display, const fs::path& profile) {
  pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid != 0) return pid;
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("HOME", (profile / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (profile / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (profile / "runtime").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GTK_A11Y", "none", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("CORVANE_STARTUP_TRACE", "1", 1);
  std::string program = opt.program;
  if (!anchor)
    for (auto& kv : opt.variants[static_cast<size_t>(variant)]) {
      if (kv.starts_with("program="))
        program = kv.substr(8);
      else
        ::putenv(const_cast<char*>(kv.c_str()));
    }
  int null = ::open("/dev/null", O_WRONLY);
  int trace = ::open((profile / "trace.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(null, 1);
  ::dup2(trace, 2);
  if (anchor)
    ::execl(opt.self.c_str(), opt.self.c_str(), "--anchor-window", nullptr);
  else
    ::execl(program.c_str(), program.c_str(), nullptr);
  ::_exit(127);
}

// A picture of the window: its pixels, and whether it is more than one flat colour.
struct Picture {
  std::vector<uint32_t> pixels;
  bool flat = true;
};

Picture grab(Display* dpy, Window w) {
  Picture pic;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) return pic;
  XImage* image = XGetImage(dpy, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return pic;
  pic.pixels.reserve(static_cast<size_t>(attrs.width) * attrs.height);
  for (int y = 0; y < attrs.height; ++y)
    for (int x = 0; x < attrs.width; ++x) pic.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
  XDestroyImage(image);
  for (auto p : pic.pixels)
    if (p != pic.pixels.front()) {
      pic.flat = false;
      break;
    }
  return pic;
}

void write_frame(const Options& opt, const Picture& pic, Display* dpy, Window w, const std::string& name) {
  if (opt.frames.empty()) return;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, w, &attrs)) return;
  std::ofstream out(fs::path(opt.frames) / (name + ".ppm"), std::ios::binary);
  out << "P6\n" << attrs.width << " " << attrs.height << "\n255\n";
  for (auto p : pic.pixels) {
    char rgb[3] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff),
                   static_cast<char>(p & 0xff)};
    out.write(rgb, 3);
  }
}

int x_error(Display*, XErrorEvent*) { return 0; }  // a window may vanish between event and query

Run run_once(const Options& opt, bool anchor, int variant, int index) {
  Run run;
  run.anchor = anchor;
  run.variant = variant;
  Xvfb xvfb = start_xvfb();
  Display* dpy = XOpenDisplay(xvfb.display.c_str());
  if (!dpy) die("cannot open " + xvfb.display);
  XSetErrorHandler(x_error);
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) die("the X server has no DAMAGE extension");
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  char dir_template[] = "/tmp/corvane-startup-XXXXXX";
  if (!::mkdtemp(dir_template)) die("mkdtemp failed");
  fs::path profile = make_profile(opt, dir_template);

  run.load = corvane::bench::machine_load();
  const double t0 = now_ms();
  pid_t child = launch(opt, anchor, variant, xvfb.display, profile);
  Window target = 0;
  Damage damage = 0;
  std::vector<uint32_t> last;
  double last_change = 0;
  auto look = [&](double t) {
    Picture pic = grab(dpy, target);
    if (pic.pixels.empty() || pic.pixels == last) return;
    last = std::move(pic.pixels);
    pic.pixels = last;
    ++run.frames;
    last_change = t;
    write_frame(opt, pic, dpy, target, (anchor ? "anchor-" : "v" + std::to_string(variant) + "-") + std::to_string(index) + "-" +
                                           std::to_string(run.frames) + "-" + std::to_string(int(t - t0)));
    if (!pic.flat && !run.drawn) run.drawn = t - t0;
  };
  const double deadline = t0 + opt.deadline_ms;
  for (;;) {
    const double t = now_ms();
    if (t > deadline) break;
    if (run.drawn && t - last_change > opt.settle_ms) break;
    if (!XPending(dpy)) {
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      ::poll(&p, 1, 20);
      if (!XPending(dpy)) continue;
    }
    XEvent ev;
    XNextEvent(dpy, &ev);
    const double at = now_ms();
    if (ev.type == MapNotify && ev.xmap.event == root && !target && !ev.xmap.override_redirect) {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(dpy, ev.xmap.window, &attrs) && attrs.width >= 400) {
        target = ev.xmap.window;
        run.map = at - t0;
        damage = XDamageCreate(dpy, target, XDamageReportNonEmpty);
        look(at);
      }
    } else if (ev.type == damage_event + XDamageNotify && target) {
      XDamageSubtract(dpy, damage, None, None);
      look(at);
    }
  }
  if (run.drawn) run.settled = last_change - t0;
  run.cpu = tree_cpu_seconds(child);
  end_process(child);
  XCloseDisplay(dpy);
  end_process(xvfb.pid);

  std::ifstream trace(profile / "trace.txt");
  for (std::string line; std::getline(trace, line);) {
    std::istringstream in(line);
    std::string tag, stage;
    double at = 0, cpu = NAN;
    if (in >> tag >> stage >> at && tag == "corvane-startup") {
      run.stages[stage] = at - t0;
      if (in >> cpu) run.stage_cpu[stage] = cpu;
    }
  }
  std::error_code ec;
  fs::remove_all(profile, ec);
  return run;
}

// ---- report -------------------------------------------------------------------------

std::string ms(const std::optional<double>& v) {
  if (!v) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", *v);
  return text;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print_run(const Run& r, int index) {
  std::printf("%-9s run %d  map %6s  drawn %6s  settled %6s ms  frames %2d  cpu %.2f s  (%s)\n",
              r.anchor ? "anchor" : ("variant " + std::to_string(r.variant)).c_str(), index, ms(r.map).c_str(), ms(r.drawn).c_str(), ms(r.settled).c_str(),
              r.frames, r.cpu, r.load.c_str());
  if (r.anchor) return;
  std::vector<std::pair<double, std::string>> order;
  for (auto& [stage, at] : r.stages) order.emplace_back(at, stage);
  std::sort(order.begin(), order.end());
  std::printf("         stages:");
  for (auto& [at, stage] : order) std::printf(" %s %.0f", stage.c_str(), at);
  std::printf("\n         program process CPU ms by then:");
  for (auto& [at, stage] : order)
    if (r.stage_cpu.count(stage)) std::printf(" %s %.0f", stage.c_str(), r.stage_cpu.at(stage));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  opt.self = fs::canonical("/proc/self/exe").string();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value for " + a);
      return argv[++i];
    };
    if (a == "--anchor-window") return run_anchor();
    if (a == "--program") opt.program = value();
    else if (a == "--runs") opt.runs = std::stoi(value());
    else if (a == "--hosts") opt.hosts = std::stoi(value());
    else if (a == "--settle-ms") opt.settle_ms = std::stod(value());
    else if (a == "--deadline-ms") opt.deadline_ms = std::stod(value());
    else if (a == "--variant") {
      std::istringstream words(value());
      opt.variants.emplace_back();
      for (std::string w; words >> w;) opt.variants.back().push_back(w);
    }
    else if (a == "--frames") opt.frames = value();
    else die("unknown argument " + a);
  }
  if (opt.program.empty()) die("--program PATH is required");
  if (!std::getenv("CORVANE_TEST_ENV")) die("run inside scripts/test-env.sh");
  if (!opt.frames.empty()) fs::create_directories(opt.frames);
  ::signal(SIGPIPE, SIG_IGN);

  if (opt.variants.empty()) opt.variants.emplace_back();
  std::printf("start-up of %s, %d rounds, each running a plain GTK window and every variant once, %d hosts that "
              "never answer\n",
              opt.program.c_str(), opt.runs, opt.hosts);
  for (size_t v = 0; v < opt.variants.size(); ++v) {
    std::printf("variant %zu: environment", v);
    for (auto& e : opt.variants[v]) std::printf(" %s", e.c_str());
    std::printf("%s\n", opt.variants[v].empty() ? " as it is" : "");
  }
  std::printf("%s\n", corvane::bench::machine_load().c_str());
  const int kinds = static_cast<int>(opt.variants.size()) + 1;  // kind 0 is the anchor
  std::vector<std::vector<Run>> runs(static_cast<size_t>(kinds));
  for (int i = 0; i < opt.runs; ++i) {
    // Rotate the order, so no kind always follows the same other.
    for (int k = 0; k < kinds; ++k) {
      int kind = (i + k) % kinds;
      Run r = run_once(opt, kind == 0, kind == 0 ? 0 : kind - 1, i);
      print_run(r, i);
      runs[static_cast<size_t>(kind)].push_back(r);
    }
    std::fflush(stdout);
  }

  auto column = [](const std::vector<Run>& rs, auto get) {
    std::vector<double> v;
    for (auto& r : rs)
      if (auto x = get(r)) v.push_back(*x);
    return v;
  };
  std::printf("\nsummary: medians in ms after launch, ratio against the anchor (%s)\n",
              corvane::bench::machine_load().c_str());
  auto line = [&](const char* name, auto get) {
    auto a = column(runs[0], get);
    double ma = median(a);
    std::printf("%-8s anchor %6.0f", name, ma);
    for (int k = 1; k < kinds; ++k) {
      auto p = column(runs[static_cast<size_t>(k)], get);
      double mp = median(p);
      std::printf("  | variant %d %6.0f (%zu/%zu runs) ratio %5.2f", k - 1, mp, p.size(), runs[static_cast<size_t>(k)].size(),
                  mp / ma);
    }
    std::printf("\n");
  };
  line("map", [](const Run& r) { return r.map; });
  line("drawn", [](const Run& r) { return r.drawn; });
  line("settled", [](const Run& r) { return r.settled; });
  line("cpu ms", [](const Run& r) { return std::optional<double>(r.cpu * 1000); });
  for (int k = 1; k < kinds; ++k) {
    const auto& program = runs[static_cast<size_t>(k)];
    std::set<std::string> stages;
    for (auto& r : program)
      for (auto& [s, at] : r.stages) stages.insert(s);
    std::vector<std::pair<double, std::string>> order;
    for (auto& s : stages) {
      std::vector<double> v;
      for (auto& r : program)
        if (r.stages.count(s)) v.push_back(r.stages.at(s));
      order.emplace_back(median(v), s);
    }
    std::sort(order.begin(), order.end());
    std::printf("variant %d stages (median ms after launch):", k - 1);
    for (auto& [at, s] : order) std::printf(" %s %.0f", s.c_str(), at);
    std::printf("\nvariant %d program process CPU ms (median) by:", k - 1);
    for (auto& [at, s] : order) {
      std::vector<double> v;
      for (auto& r : program)
        if (r.stage_cpu.count(s)) v.push_back(r.stage_cpu.at(s));
      if (!v.empty()) std::printf(" %s %.0f", s.c_str(), median(v));
    }
    std::printf("\n");
  }
  return 0;
}

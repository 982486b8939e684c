// How the web view draws the page: with compositing (layers drawn through GL) or
// without (the page painted by the CPU into a shared buffer the window shows).
//
// Compositing pays only where GL runs on a graphics device. Without one, GL is
// Mesa's software rasterizer: compositing through it costs the web process about
// 70 % more CPU time for the same terminal output and keeps its GL buffers and
// rasterizer threads (about 95 MB of the web process with one terminal, 180 MB with
// ten), for no gain on one flat page. So the program draws without compositing where
// the machine has no DRM render node; the variable CORVANE_COMPOSITING ("on" or
// "off") overrides that choice.
//
// Drawn without compositing, nothing of the window goes through GL, yet GTK on X11 sets
// up GLX (loading the GL driver: the software rasterizer with LLVM) when it opens the
// display, to pick its visuals: 0.3 to 0.5 s of CPU time on the UI thread before the
// first window exists, on a display where no GTK program did it before. There the program
// sets GDK_GL=disable for itself (keep_gtk_off_gl), and keeps that out of the programs it
// starts (variables_set_for_rendering).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

enum class Compositing { on, off };

// Whether `dri` (the kernel's DRM device folder) holds a render node ("renderD…")
// this process may open for reading and writing.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

// The drawing mode: the override when it is "on" or "off", else on exactly when there
// is a render node (any other override value is ignored).
Compositing choose_compositing(std::optional<std::string_view> override_value, bool render_node);

// The choice for this process: CORVANE_COMPOSITING and /dev/dri.
Compositing compositing_for_this_machine();

// Without compositing, sets GDK_GL=disable unless the environment names a GDK_GL of its
// own. Call before GTK opens the display and before other threads read the environment.
void keep_gtk_off_gl(Compositing compositing);

// The variables keep_gtk_off_gl set in this process (not the user's): a program this
// process starts, a browser or this program again, must not inherit them.
std::vector<std::string> variables_set_for_rendering();

}  // namespace corvane::shell

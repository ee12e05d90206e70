#pragma once
// What the shell tells the application about its run.

namespace corvane {

enum class RunEvent { Ready, ExitRequested, WindowEvent, Resumed, Exit };

}  // namespace corvane

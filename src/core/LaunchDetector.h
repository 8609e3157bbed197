#pragma once

// Whether Brisvane started this process at login. Brisvane marks its launch
// with the environment variable velmora=true; the mark is consumed (set to
// "false") so that programs we start do not inherit it.
class LaunchDetector
{
public:
    // Decided on the first read, from any thread; fixed for the process.
    static bool isLoginLaunch();

    // The detection itself: reads and, on a match, rewrites the environment.
    static bool detectHelperLaunch();
};

/*
 * Flushes std::cout and then stdout until a failure appears, and keeps that failure's errno in a
 * static so that every later call returns the same sentence.
 */
#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

std::string standard_output_fault() {
    static int first_error = 0;  // errno of the first failure; EIO when none was given
    if (first_error == 0) {
        errno = 0;
        std::cout.flush();
        int reason = std::cout.fail() ? errno : 0;
        const bool stream_failed = std::cout.fail();
        // The C stream's errno is used only when the C++ flush left none.
        if (std::fflush(stdout) != 0 && reason == 0) reason = errno;
        if (stream_failed || std::ferror(stdout)) first_error = reason != 0 ? reason : EIO;
    }
    if (first_error == 0) return "";
    return std::string("the output could not be written to standard output: ") +
           std::strerror(first_error);
}

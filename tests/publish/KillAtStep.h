#pragma once
// A publish cut at one step as kill -9 would cut it: the child leaves at that step without
// unwinding, so nothing after it runs and nothing is cleaned up.
#include "publish/Publish.h"

#include <sys/wait.h>
#include <unistd.h>

namespace korvane::test {

// The child's exit status: 9 when it reached the step, 0 when it finished, 3 when it threw.
template <class Publish> int KillAtStep(TPublishStep step, Publish publish) {
    const pid_t child = ::fork();
    if (child == 0) {
        TPublishHooks hooks;
        hooks.AtStep = [step](TPublishStep at) {
            if (at == step)
                ::_exit(9);
        };
        try {
            publish(hooks);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace korvane::test

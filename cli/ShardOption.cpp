/*
 * Turns the --shard value into a shard position K of N, either from "K/N" text or, for "auto",
 * from the variables a job engine sets for the task. The environment is read only through the
 * TEnvironment callback, so the lookup can be replaced. Every path ends in Checked, which bounds
 * both numbers before they narrow to int. Each failure raises TUsageError with a message naming
 * the variable or text at fault.
 */
#include "cli/ShardOption.h"

#include "cli/Commands.h"
#include "model/WholeNumber.h"

#include <optional>

namespace korvane::cli {

namespace {

// A variable the engine set, as a whole number; raises when it is set but not a number.
std::optional<long long> Variable(const TEnvironment& environment, const char* name) {
    // Unset and empty are treated alike, so an exported but blank variable counts as absent rather
    // than as a bad number.
    const char* text = environment(name);
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    const auto value = ParseWhole<long long>(text);
    if (!value)
        throw TUsageError(std::string("--shard auto: ") + name + " is not a whole number: '" +
                          text + "'");
    return value;
}

long long Required(const TEnvironment& environment, const char* name, const char* because) {
    const auto value = Variable(environment, name);
    if (!value)
        throw TUsageError(std::string("--shard auto: ") + because + " but " + name + " is not set");
    return *value;
}

// Both bounds are tested on the long long values before the cast, so a huge value is reported
// rather than truncated into range.
TShard Checked(long long index, long long count, const std::string& from) {
    if (count < 1 || count > MaxShards || index < 1 || index > count)
        throw TUsageError(from + " gives shard " + std::to_string(index) + " of " +
                          std::to_string(count) +
                          "; K must lie between 1 and N, and N between "
                          "1 and " +
                          std::to_string(MaxShards));
    return {static_cast<int>(index), static_cast<int>(count)};
}

TShard FromEngine(const TEnvironment& environment) {
    // Slurm: the array's indexes need not start at 0 nor step by 1 (--array=4-10:2).
    if (const auto id = Variable(environment, "SLURM_ARRAY_TASK_ID")) {
        const char* because = "SLURM_ARRAY_TASK_ID is set";
        const long long min = Required(environment, "SLURM_ARRAY_TASK_MIN", because);
        const long long count = Required(environment, "SLURM_ARRAY_TASK_COUNT", because);
        const long long step = Variable(environment, "SLURM_ARRAY_TASK_STEP").value_or(1);
        // With --array=4-10:2, MIN is 4, COUNT is 4 and STEP is 2, so task 8 becomes shard
        // (8-4)/2+1 = 3 of 4. An id of 2 passes the step test but gives (2-4)/2+1 = 0, which
        // Checked rejects.
        if (step < 1 || (*id - min) % step != 0)
            throw TUsageError("--shard auto: the Slurm array must be one range of indexes "
                              "(--array=0-7 or 0-14:2), not a list");
        return Checked((*id - min) / step + 1, count, "--shard auto (Slurm)");
    }
    // Kubernetes does not export the Job's completions, so the count comes from us.
    if (const auto index = Variable(environment, "JOB_COMPLETION_INDEX")) {
        const long long count = Required(environment, "KORVANE_SHARDS",
                                         "JOB_COMPLETION_INDEX is set (Kubernetes Indexed Job)");
        // JOB_COMPLETION_INDEX counts from 0, so 1 is added; CI_NODE_INDEX below is passed on as
        // it is, already counting from 1.
        return Checked(*index + 1, count, "--shard auto (Kubernetes)");
    }
    if (const auto index = Variable(environment, "CI_NODE_INDEX")) {
        const long long count = Required(environment, "CI_NODE_TOTAL", "CI_NODE_INDEX is set");
        return Checked(*index, count, "--shard auto (GitLab)");
    }
    throw TUsageError("--shard auto found no job engine: none of SLURM_ARRAY_TASK_ID (Slurm "
                      "job array), JOB_COMPLETION_INDEX with KORVANE_SHARDS (Kubernetes Indexed "
                      "Job) or CI_NODE_INDEX with CI_NODE_TOTAL (GitLab parallel) is set; give "
                      "--shard K/N instead");
}

} // namespace

TShard ParseShard(const std::string& text, const TEnvironment& environment) {
    if (text == "auto")
        return FromEngine(environment);
    // For "2/8" the slash is at 1, giving 2 and 8. With no slash the whole text is tried as K but
    // N stays empty, so the usage error is raised.
    const size_t slash = text.find('/');
    const auto index = ParseWhole<long long>(std::string_view(text).substr(0, slash));
    const auto count = slash == std::string::npos
                           ? std::nullopt
                           : ParseWhole<long long>(std::string_view(text).substr(slash + 1));
    if (!index || !count)
        throw TUsageError("--shard must be K/N (such as 2/8) or auto, not '" + text + "'");
    return Checked(*index, *count, "--shard " + text);
}

} // namespace korvane::cli

/*
 * Turns successive polls of one job into a row per package and renders those rows as text or JSON.
 * update() is the only method here that changes state: it parses the status line, refreshes the
 * rows that differ and stamps their times. The other methods are const and read the job state and
 * rows it left, so they describe the latest poll. The caller passes in the time, and using the
 * same value for update() and for rendering keeps the elapsed times consistent.
 */
#include "progress.h"

#include <algorithm>

#include "xcu/json_text.h"

namespace xcu::watch {

namespace {

constexpr int kBarWidth = 20;
// The same number that job_state_name() turns into "Completed"; the two must stay in step.
constexpr int kCompleted = 7;

bool ended(PackageState state) {
    return state == PackageState::Done || state == PackageState::Failed;
}

// Whole seconds from the first running poll to the first final one, or to now while no end is
// recorded. The cast drops the fraction, so 1999 ms shows as 1. Without a recorded start there is
// no time, even if an end is known.
std::optional<long> seconds_of(const PackageRow &row, Clock::time_point now) {
    if (!row.started) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(row.ended.value_or(now) - *row.started)
        .count();
}

// The members every package object of the stream carries.
void add_package(JsonObject &o, const PackageRow &row, Clock::time_point now) {
    o.text("package", row.status.id).text("state", state_name(row.state));
    // A missing code is null, so a reader can tell it from code 0, which means waiting.
    o.json("code", row.status.code ? std::to_string(*row.status.code) : "null");
    o.text("text", row.status.text);
    const auto seconds = seconds_of(row, now);
    o.json("elapsed_seconds", seconds ? std::to_string(*seconds) : "null");
}

// Texts from the server go to a terminal: a control character among them
// could move the cursor or retitle the window, so each shows as "?".
std::string shown(std::string text) {
    for (char &c : text) {
        // Where char is signed, a byte of 0x80 or more would be negative and count as a control
        // character; the cast keeps UTF-8 text intact.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return text;
}

// text filled with blanks to width, on the right or (right_aligned) the left.
std::string pad(const std::string &text, size_t width, bool right_aligned = false) {
    // The min() keeps the unsigned subtraction from wrapping when text is longer than width; such
    // text is returned uncut and pushes the later columns right. Width counts bytes, not
    // characters.
    const std::string fill(width - std::min(width, text.size()), ' ');
    return right_aligned ? fill + text : text + fill;
}

std::string code_text(const PackageStatus &status) {
    return status.code ? std::to_string(*status.code) : "-";
}

}  // namespace

std::vector<size_t> Progress::update(int job_state, const std::optional<std::string> &job_status,
                                     Clock::time_point now) {
    // Compared before the new state is stored. The initial -1 makes the first poll count as a
    // change for any state the server gives from 0 up.
    job_changed_ = job_state != job_state_;
    job_state_ = job_state;
    std::vector<size_t> changed;
    const auto line = job_status ? parse_status_line(*job_status) : std::nullopt;
    // Without a readable status line the rows keep their last contents, though the job state above
    // has already been taken over.
    if (!line) {
        return changed;
    }
    // The list of a run is fixed; a shorter line is one the provider cut.
    rows_.resize(std::max(rows_.size(), line->packages.size()));
    // Rows are matched by position, not by id, so a package listed twice keeps two separate rows.
    for (size_t i = 0; i < line->packages.size(); ++i) {
        PackageRow &row = rows_[i];
        const PackageStatus &seen = line->packages[i];
        // The seen flag matters for a field that parses to an empty id, no code and no text: it
        // equals a fresh row and would otherwise never be reported.
        if (row.seen && row.status.id == seen.id && row.status.code == seen.code &&
            row.status.text == seen.text) {
            continue;
        }
        row.seen = true;
        row.status = seen;
        row.state = state_of(seen.code);
        // Only a start the watcher saw gives a time: a package that ended
        // between two polls, or before the first, shows none.
        if (!row.started && row.state == PackageState::Running) {
            row.started = now;
        }
        // Both times keep their first value. With codes 0, 10, 15 and 50 polled one second apart,
        // the start is set at 10, left alone at 15, and the end set at 50, giving 2 s.
        if (ended(row.state) && !row.ended) {
            row.ended = now;
        }
        changed.push_back(i);
    }
    return changed;
}

Counts Progress::counts() const {
    Counts c;
    c.total = static_cast<int>(rows_.size());
    for (const PackageRow &row : rows_) {
        c.done += row.state == PackageState::Done ? 1 : 0;
        c.failed += row.state == PackageState::Failed ? 1 : 0;
    }
    return c;
}

// A row that is waiting, running or unknown also prevents success, not just a failed one.
bool Progress::succeeded() const {
    return job_state_ == kCompleted &&
           std::all_of(rows_.begin(), rows_.end(),
                       [](const PackageRow &row) { return row.state == PackageState::Done; });
}

std::string Progress::bar() const {
    const Counts c = counts();
    const int finished = c.done + c.failed;
    // Failed packages fill the bar too, as it shows what is finished, not what went well. Integer
    // division rounds down: 3 of 7 gives 60 / 7 = 8 marks, and only 7 of 7 gives all 20. The test
    // for zero avoids a division by zero before any package is known.
    const int filled = c.total > 0 ? finished * kBarWidth / c.total : 0;
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] " +
           std::to_string(finished) + "/" + std::to_string(c.total);
}

std::string Progress::elapsed(const PackageRow &row, Clock::time_point now) const {
    const auto seconds = seconds_of(row, now);
    return seconds ? std::to_string(*seconds) + " s" : "-";
}

// Only the id and the message come from the server's text, so only they pass through shown(). It
// runs before pad(), though replacing byte for byte leaves the length unchanged.
std::string Progress::row_text(const PackageRow &row, Clock::time_point now) const {
    return pad(shown(row.status.id), 16) + " " + pad(std::string(state_name(row.state)), 8) + " " +
           pad(code_text(row.status), 3, true) + " " + pad(elapsed(row, now), 6, true) + "  " +
           shown(row.status.text);
}

std::string Progress::plain_line(size_t row, Clock::time_point now) const {
    // at() throws for an index outside the rows; the indexes update() returns are always valid.
    return job_id_ + " " + bar() + "  " + row_text(rows_.at(row), now);
}

std::string Progress::plain_job_line() const {
    return job_id_ + " " + bar() + "  job " + job_state_name(job_state_);
}

// One line for the job plus one per row. As rows are never removed, a frame is never shorter than
// the one before, which the redraw in place relies on.
std::vector<std::string> Progress::frame(Clock::time_point now) const {
    std::vector<std::string> lines{"Job " + job_id_ + ": " + job_state_name(job_state_) + "  " +
                                   bar() + " packages finished"};
    for (const PackageRow &row : rows_) {
        lines.push_back("  " + row_text(row, now));
    }
    return lines;
}

// The index is zero-based and identifies the row even when two packages share an id. The counts
// are those of the whole job after the latest update, not of this package.
std::string Progress::json_package(size_t index, Clock::time_point now) const {
    const PackageRow &row = rows_.at(index);
    const Counts c = counts();
    JsonObject o;
    o.text("event", "package").text("job", job_id_).number("index", static_cast<long>(index));
    add_package(o, row, now);
    o.number("done", c.done).number("failed", c.failed).number("total", c.total);
    return o.str();
}

std::string Progress::json_job() const {
    return JsonObject()
        .text("event", "job")
        .text("job", job_id_)
        .number("job_state", job_state_)
        .text("state", job_state_name(job_state_))
        .str();
}

std::string Progress::summary(Clock::time_point now, bool timed_out) const {
    const Counts c = counts();
    std::string text = "Job " + job_id_ + " " +
                       (timed_out ? "still " + job_state_name(job_state_) + ": gave up waiting"
                                  : "ended " + job_state_name(job_state_)) +
                       ": " + std::to_string(c.total) + " packages, " + std::to_string(c.done) +
                       " done, " + std::to_string(c.failed) + " failed\n";
    for (const PackageRow &row : rows_) {
        text += "  " + row_text(row, now) + "\n";
    }
    // For example, state 7 with package codes 50 and 10 gets this note: one package is done, the
    // other still counts as running.
    if (!timed_out && job_state_ == kCompleted && !succeeded()) {
        text += "The job reports Completed, but not every package was installed.\n";
    }
    return text;
}

std::string Progress::json_summary(Clock::time_point now, bool timed_out) const {
    std::vector<std::string> packages;
    for (const PackageRow &row : rows_) {
        JsonObject p;
        add_package(p, row, now);
        packages.push_back(p.str());
    }
    const Counts c = counts();
    return JsonObject()
        .text("event", "summary")
        .text("job", job_id_)
        .number("job_state", job_state_)
        .text("state", job_state_name(job_state_))
        .flag("timed_out", timed_out)
        .flag("succeeded", succeeded())
        .number("done", c.done)
        .number("failed", c.failed)
        .number("total", c.total)
        .json("packages", json_array(packages))
        .str();
}

}  // namespace xcu::watch

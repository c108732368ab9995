#pragma once

#include "connect/TaskQuery.h"
#include "platform/BackgroundCall.h"
#include "platform/db/ConnectionSettings.h"
#include "platform/db/ErrorText.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// What a background call came to: the work's value, or why it failed. A failed
// load is no empty one.
template <typename Value> struct CallOutcome {
    // Empty when the call failed.
    std::optional<Value> value;
    // Why it failed, in the words the user reads (db::ErrorText): the common
    // failures of the connection in short Russian, any other as the server or
    // the client put it. Empty when it went through, and when nothing said why.
    QString error;
    // Why it failed as the log has it: the server's or the client's own words.
    QString logged;
    // The server's own words when a procedure refused (see TaskQuery::Refusal).
    QString refusal;
    // The client's or the server's error number; 0 when none came with it.
    unsigned int code = 0;

    bool ok() const { return value.has_value(); }
};

// The one way a window talks to the server in the background: the work runs
// on a task connection of its own, made with the settings of the moment the
// call starts; the step then runs on the user-interface thread with the
// outcome, as long as `window` lives. A window whose step must run even when
// the window that asked has closed (results for the kinds cache, an unsent
// text, a download written on arrival) passes a window that outlives it.
class ServerCall {
public:
    // `work(TaskQuery &)` returns the value handed to `step(Window &,
    // CallOutcome<Value>)`; a work that returns nothing hands std::monostate.
    template <typename Window, typename Work, typename Step>
    static TaskHandle start(Window *window, Work work, Step step,
                            BackgroundTask::Kind kind = BackgroundTask::Call)
    {
        using Value = ValueOf<Work>;
        QPointer<QObject> context(window);
        // Either the work hands its outcome to the step, or the call never
        // starts (the program is ending) and the step hears that it failed.
        auto shared = std::make_shared<Step>(std::move(step));
        return BackgroundTask::start(
            [settings = TaskSettings(), context, work = std::move(work), step = shared]() mutable {
                // Freed after the step: a read's rows, held by the connection
                // until then, take milliseconds to free that the step need
                // not wait for.
                TaskQuery task(settings);
                CallOutcome<Value> outcome = run<Value>(task, work);
                BackgroundTask::syncToUi(context, [&] {
                    (*step)(static_cast<Window &>(*context.data()), std::move(outcome));
                });
            },
            kind,
            [context, step = shared] {
                if (!context)
                    return;
                (*step)(static_cast<Window &>(*context.data()), Refused<Value>());
            });
    }

    // A call whose outcome nobody waits for: the log has its failure.
    template <typename Work>
    static TaskHandle start(Work work, BackgroundTask::Kind kind = BackgroundTask::Call)
    {
        using Value = ValueOf<Work>;
        return BackgroundTask::start(
            [settings = TaskSettings(), work = std::move(work)]() mutable {
                TaskQuery task(settings);
                run<Value>(task, work);
            },
            kind);
    }

    // The end of the program: every call waiting on the server gives up now,
    // and the server ends the statements they sent. Processes events until the
    // server has been told (a second at most when it does not answer).
    static void EndWaitingCalls();

private:
    template <typename Work> using ResultOf = std::invoke_result_t<Work &, TaskQuery &>;
    template <typename Work>
    using ValueOf =
        std::conditional_t<std::is_void_v<ResultOf<Work>>, std::monostate, ResultOf<Work>>;

    // Read on the user-interface thread, where the data module lives.
    static db::ConnectionSettings TaskSettings();
    // Why a call that the end of the program refused did not go.
    static QString EndingText();
    // Not inlined: seen through, an outcome with no value trips the compiler's
    // guess that the value is read uninitialised.
    template <typename Value> [[gnu::noinline]] static CallOutcome<Value> Refused()
    {
        CallOutcome<Value> refused;
        refused.error = EndingText();
        refused.logged = refused.error;
        return refused;
    }
    // A database error that did not come through the connection's error event
    // is not in the log yet.
    static void LogUnlogged(const TaskQuery &task, const db::DbError &error);

    template <typename Value, typename Work>
    static CallOutcome<Value> run(TaskQuery &task, Work &work)
    {
        CallOutcome<Value> outcome;
        try {
            if constexpr (std::is_void_v<ResultOf<Work>>) {
                work(task);
                outcome.value.emplace();
            } else {
                outcome.value.emplace(work(task));
            }
        } catch (const db::DbError &e) {
            outcome.logged = e.message();
            outcome.code = e.code();
            outcome.error = db::ErrorText::shown(e.code(), e.message());
            outcome.refusal = TaskQuery::Refusal(e);
            LogUnlogged(task, e);
        } catch (...) {
            // The connection's error event has logged the server's message.
            outcome.logged = task.lastError();
            outcome.code = task.connection.lastErrorCode();
            outcome.error = db::ErrorText::shown(outcome.code, task.lastError());
        }
        return outcome;
    }
};

#pragma once
// Watches for the dialogs and message boxes that a test's action opens on top of the main
// dialog, records each one's caption, text and owner, and dismisses it with OK (a question with
// the answer set, No unless told), so the test's thread returns from the modal run that opened it.

#include "TextConversion.h"
#include "Win32Api.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BoxWatcher {
public:
    struct Seen {
        std::string caption;
        std::string text; // a message box's text (its static 0xFFFF), else empty
        HWND owner;
    };

    explicit BoxWatcher(HWND mainDialog) : m_main(mainDialog), m_thread([this] { Loop(); }) {}
    ~BoxWatcher()
    {
        m_quit = true;
        m_thread.join();
    }

    // How a Yes/No question is answered: IDYES or IDNO.
    void AnswerQuestions(int answer) { m_answer = answer; }

    std::vector<Seen> TakeSeen()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<Seen> out;
        out.swap(m_seen);
        return out;
    }

private:
    struct Search {
        BoxWatcher* self;
        std::vector<HWND> found;
    };

    static BOOL CALLBACK Visit(HWND window, LPARAM context)
    {
        auto* search = reinterpret_cast<Search*>(context);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        wchar_t cls[16] = {};
        ::GetClassNameW(window, cls, 16);
        if (pid == ::GetCurrentProcessId() && window != search->self->m_main && ::IsWindowVisible(window) &&
            wcscmp(cls, L"#32770") == 0)
            search->found.push_back(window);
        return TRUE;
    }

    void Loop()
    {
        while (!m_quit) {
            Search search{this, {}};
            ::EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
            for (HWND box : search.found) {
                Seen seen{WindowTextOf(box), WindowTextOf(::GetDlgItem(box, 0xFFFF)), ::GetWindow(box, GW_OWNER)};
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_seen.push_back(seen);
                }
                const bool question = ::GetDlgItem(box, IDYES) != nullptr;
                ::PostMessageW(box, WM_COMMAND, question ? static_cast<WPARAM>(m_answer.load()) : IDOK, 0);
                // Until it has gone, the same box must not be seen twice.
                for (int i = 0; i < 200 && ::IsWindow(box) && ::IsWindowVisible(box); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    HWND m_main;
    std::atomic<int> m_answer{IDNO};
    std::atomic<bool> m_quit{false};
    std::mutex m_lock;
    std::vector<Seen> m_seen;
    std::thread m_thread;
};

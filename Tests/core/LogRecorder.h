#pragma once

#include <string>
#include <vector>

#include <wx/log.h>

// While it lives, every record that reaches the toolkit's log is kept here
// instead of being shown, with logging switched on even where the test
// program silences it: what a user would see as message boxes.
class LogRecorder : public wxLog {
public:
    LogRecorder() : previous_(wxLog::SetActiveTarget(this)), wasEnabled_(wxLog::EnableLogging(true)) {}
    ~LogRecorder() override
    {
        wxLog::EnableLogging(wasEnabled_);
        wxLog::SetActiveTarget(previous_);
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> messages;

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        messages.push_back(message.utf8_string());
    }

private:
    wxLog* previous_;
    bool wasEnabled_;
};

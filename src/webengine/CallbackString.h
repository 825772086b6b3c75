#pragma once
// A text handed to a view's callback; registered so the engine can check the
// handles the program passes back to it.
#include <string>

#include "foundation/Text.h"
#include "webengine/Engine.h"

namespace qbwke {

class CallbackString {
public:
    CallbackString(Engine& engine, const std::wstring& text) : engine_(engine)
    {
        object_.wide = text;
        object_.narrow = qb::WideToUtf8(text);
        engine_.AddString(&object_);
    }
    ~CallbackString() { engine_.RemoveString(&object_); }
    CallbackString(const CallbackString&) = delete;
    CallbackString& operator=(const CallbackString&) = delete;
    wkeString get() { return &object_; }

private:
    Engine& engine_;
    WkeStringObject object_;
};

} // namespace qbwke

#pragma once

#include <jsc/jsc.h>

#include <string>

#include <nlohmann/json.hpp>

namespace brinvale::platform::window {

// A JavaScriptCore context for tests: runs scripts and reads their results back as JSON.
class JsTestContext {
 public:
  JsTestContext() : context_(jsc_context_new()) {}
  ~JsTestContext() { g_object_unref(context_); }
  JsTestContext(const JsTestContext&) = delete;
  JsTestContext& operator=(const JsTestContext&) = delete;

  JSCContext* get() const { return context_; }

  // Runs the script; the text of an exception it threw, or empty.
  std::string run(const std::string& script) {
    JSCValue* result = jsc_context_evaluate(context_, script.data(), static_cast<gssize>(script.size()));
    if (result != nullptr) g_object_unref(result);
    JSCException* exception = jsc_context_get_exception(context_);
    if (exception == nullptr) return {};
    std::string text = jsc_exception_get_message(exception);
    jsc_context_clear_exception(context_);
    return text;
  }

  // The value of an expression, through JSON.stringify.
  nlohmann::json value_of(const std::string& expression) {
    std::string script = "JSON.stringify(" + expression + ")";
    JSCValue* result = jsc_context_evaluate(context_, script.data(), static_cast<gssize>(script.size()));
    char* text = jsc_value_to_string(result);
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    g_object_unref(result);
    return value;
  }

  JSCValue* evaluate(const std::string& script) {
    return jsc_context_evaluate(context_, script.data(), static_cast<gssize>(script.size()));
  }

  void set(const char* name, JSCValue* value) { jsc_context_set_value(context_, name, value); }

 private:
  JSCContext* context_;
};

}  // namespace brinvale::platform::window

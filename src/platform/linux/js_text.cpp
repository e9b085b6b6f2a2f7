/*
 * Turns JavaScriptCore strings into shared texts that keep the converted buffer alive instead of
 * copying it. The UTF-16 length of the result is checked against the string's own length, and a
 * text that came out short is copied and marked.
 */
#include "platform/linux/js_text.h"

#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"

namespace qn::platform::gtk {

namespace {

std::size_t js_length(JSCValue* string) {
    JSCValue* length = jsc_value_object_get_property(string, "length");
    const double units = length != nullptr && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0.0;
    if (length != nullptr) g_object_unref(length);
    return units > 0.0 ? static_cast<std::size_t>(units) : 0;
}

}  // namespace

base::SharedText js_text(JSCValue* string) {
    GBytes* bytes = jsc_value_to_string_as_bytes(string);
    if (bytes == nullptr) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The owner takes over the one reference to the bytes, so the view into them lasts as long as
    // the owner does.
    std::shared_ptr<const void> owner(bytes, [](const void* held) { g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(held))); });
    const std::string_view view(data != nullptr ? data : "", size);
    // The strict conversion stops at an unpaired surrogate; only then is the
    // UTF-16 length of what came out shorter than the string's own.
    if (base::text::utf16_length(view) == js_length(string)) return {std::move(owner), view};
    // For "a", a lone surrogate and "b" the lengths are 1 and 3, so the result is "a" plus the
    // marker.
    std::string cut(view);
    cut += "\xED\xA0\x80";
    return base::SharedText(std::move(cut));
}

std::optional<base::SharedText> js_string_member(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    if (value == nullptr) return std::nullopt;
    std::optional<base::SharedText> out;
    if (jsc_value_is_string(value)) out = js_text(value);
    // The text in out has its own hold on its bytes, so the value can go.
    g_object_unref(value);
    return out;
}

}  // namespace qn::platform::gtk

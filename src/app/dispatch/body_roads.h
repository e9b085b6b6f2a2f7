#pragma once
// The roads of large texts besides the script message. A call on the
// command scheme (ipc://) may carry, in its raw body:
//   - the JSON argument record itself ("Qn-Body: args"), read exactly like
//     the argument text of a script message;
//   - a command's one long text argument ("Qn-Body: text"), its other
//     arguments in the Qn-Args header, so that a document is never escaped
//     inside a JSON string on its way;
//   - a command's map of texts ("Qn-Body: texts"), framed as below.
// A call that asks "Qn-Reply: text" gets a text answer (or a map of texts,
// framed) as the response body instead of a JSON string.
//
// Framing of a map of texts: one line with the JSON directory
// [["name",length],...], lengths in UTF-16 code units (what the page
// slices by), then the texts one after the other in directory order.
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/host.h"

namespace qn::app {

// Header names as the host hands them, in lower case.
inline constexpr std::string_view body_header = "qn-body";
inline constexpr std::string_view reply_header = "qn-reply";
inline constexpr std::string_view text_type = "text/plain; charset=utf-8";
inline constexpr std::string_view texts_type = "application/x-qn-texts; charset=utf-8";

enum class BodyKind { none, bytes, args, text, texts };

// What the call's body stands for; a body without a known mark is bytes.
BodyKind body_kind(const platform::CommandRequest& request);
bool wants_text_reply(const platform::CommandRequest& request);

// A body that is the argument record becomes the argument text, without a
// copy; the call then reads like a script message. Idempotent.
void take_body_as_args(platform::CommandRequest& request);

using TextMap = std::map<std::string, std::string>;

std::string frame_texts(const TextMap& texts);
// Errors: "stream did not contain valid UTF-8" for bytes that are not UTF-8,
// the reader's texts for the directory, "duplicate field `name`" for a name
// given twice, and "the texts do not match their directory".
base::Result<TextMap> unframe_texts(std::string_view body);

}  // namespace qn::app

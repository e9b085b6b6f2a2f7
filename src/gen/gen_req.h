#pragma once
// The request and the answer of a local picture generation, as the page
// sends and reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace qn::gen {

struct GenReq {
    std::string provider;  // copied into the answer
    std::string kind;      // only "local" is run
    std::string model_id;
    std::string task;  // "fill" and "expand" choose the strength of a picture-to-picture run
    std::string prompt;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t steps = 0;  // 0: the engine's default
    double guidance = 0.0;    // 0 or less: the engine's default
    std::optional<std::string> base_png;  // base64 or a "data:…;base64," address
    std::optional<std::string> mask_png;
    std::vector<std::string> refs;  // only the first is used
    std::string job;     // the key in Aborts
    std::string run_id;  // the key in Jobs
    std::string page;
    std::int64_t seed = -1;
    std::uint32_t count = 1;

    // An object; members it does not name are ignored. A missing required
    // member or one of the wrong kind (null only for base_png and mask_png)
    // refuses the whole request with the reader's text.
    static base::Result<GenReq> from_json(const base::json::Value& value);
};

struct GenImageResult {
    std::string image;  // the first picture: the PNG file in standard base64
    std::vector<std::string> images;
    std::uint32_t width = 0;  // as asked, not as the engine was asked
    std::uint32_t height = 0;
    std::string provider;
};

// {image, images, width, height, provider} in this order.
base::json::Record gen_image_result_json(const GenImageResult& result);

}  // namespace qn::gen

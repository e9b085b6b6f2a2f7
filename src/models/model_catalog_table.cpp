// The catalogue compiled into the program.
//
// Files of the model hub have no address here until one is pinned to a
// commit of their repository (hub host, /owner/repository/resolve/, the
// commit, the path) together with its digest; until then they come from the
// maker's mirror list, or are put in place by hand.
#include "models/model_catalog.h"

namespace qn::models {
namespace {

constexpr const char* kApache = "Apache 2.0 — разрешает и коммерческое использование, и автоматическую установку";
constexpr const char* kMit = "MIT — разрешает и коммерческое использование, и автоматическую установку";
constexpr const char* kBsd = "BSD 3-Clause — разрешает и коммерческое использование, и автоматическую установку";

constexpr const char* kQwenHolder = "Alibaba Cloud, Qwen Team (QwenLM/Qwen-Image)";
constexpr const char* kQwenLmHolder = "Alibaba Cloud, Qwen Team (QwenLM)";
constexpr const char* kBiRefNetHolder = "Peng Zheng et al. (ZhengPeng7/BiRefNet)";
constexpr const char* kEsrganHolder = "Xintao Wang et al. (xinntao/Real-ESRGAN)";
constexpr const char* kApacheText = "https://www.apache.org/licenses/LICENSE-2.0";
constexpr const char* kBiRefNetLicence = "https://github.com/ZhengPeng7/BiRefNet/blob/main/LICENSE";
constexpr const char* kEsrganLicence = "https://github.com/xinntao/Real-ESRGAN/blob/master/LICENSE";

// A file of the model hub: download and installed sizes are one.
ModelAsset hub(const char* name, std::uint64_t size) { return ModelAsset{name, "", "", "", size, size}; }

// The ONNX Runtime library every image-effect model carries in its folder.
std::vector<ModelAsset> runtime_assets() {
#if defined(_WIN32)
    // The Windows packages' digests are not pinned yet: a library without one is never installed.
    return {
        ModelAsset{"onnxruntime.dll", "https://www.nuget.org/api/v2/package/Microsoft.ML.OnnxRuntime.DirectML/1.20.1",
                   "runtimes/win-x64/native/onnxruntime.dll", "", 15844459, 14682160},
        ModelAsset{"DirectML.dll", "https://www.nuget.org/api/v2/package/Microsoft.AI.DirectML/1.15.4",
                   "bin/x64-win/DirectML.dll", "", 202292617, 18527776},
    };
#else
    // The processor build of the npm package onnxruntime-node 1.30.0; there is no DirectML here.
    return {
        ModelAsset{"libonnxruntime.so.1", "https://registry.npmjs.org/onnxruntime-node/-/onnxruntime-node-1.30.0.tgz",
                   "package/bin/napi-v6/linux/x64/libonnxruntime.so.1",
                   "6e3390d6b783e7be946fad629292799da28d0b42f84856e50d2c1b0383291e75", 113507888, 45828512},
    };
#endif
}

// Puts the runtime library in front of the model's own files. The installer walks the assets in
// this order, so the library is fetched before the weights. With the Linux list, a model with one
// file of its own becomes two assets: libonnxruntime.so.1, then model.onnx. Since each folder gets
// its own library, removing one model does not take it from another. The installer copies it from
// a sibling folder when one already holds it at 45828512 bytes.
std::vector<ModelAsset> onnx_model(std::vector<ModelAsset> own) {
    std::vector<ModelAsset> assets = runtime_assets();
    assets.insert(assets.end(), own.begin(), own.end());
    return assets;
}

// Keeps the table rows short by filling in the values that are the same for the whole table.
// Nearly all parameters are plain strings, so two swapped arguments still compile; note that role
// comes before purpose.
ModelCatalogEntry entry(const char* id, const char* label, const char* role, const char* purpose, const char* license,
                        const char* page, const char* holder, const char* spdx, const char* license_url,
                        std::vector<ModelAsset> assets) {
    // The values are matched to the members of ModelCatalogEntry by position alone. A member added
    // or moved in that struct shifts everything after it, and among the strings the compiler would
    // not notice.
    return ModelCatalogEntry{id,     label, "",   role, purpose, license, page, holder, spdx, license_url, "yes",
                             std::move(assets), false, false};
}

// The order of the push_back calls is the order of the catalogue, which models_status keeps in its
// answer. An id also names the model's folder, so renaming one makes the program look in another
// folder, where files installed earlier are not found.
Catalog build() {
    Catalog c;
    // The asset names carry a subfolder, so each file lands below the model's folder, and the
    // fetch creates that subfolder first. Entries made with hub() have neither address nor digest,
    // so an installation can only download them through a mirror record; without one it ends with
    // a request to place the file by hand.
    c.push_back(entry("qwen-image-2512", "Qwen-Image 2512", "gen",
                      "Холст: генерация изображения с нуля по тексту (22.9 ГБ, Q4_K_M)", kApache,
                      "https://huggingface.co/Qwen/Qwen-Image-2512", kQwenHolder, "Apache-2.0", kApacheText,
                      {hub("diffusion_models/qwen-image-2512-Q4_K_M.gguf", 13244758560),
                       hub("text_encoders/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf", 4683072384),
                       hub("vae/qwen_image_vae.safetensors", 253806246)}));
    // Both the text encoder and the VAE have names of their own here, so this entry finds nothing
    // to copy from the Qwen-Image folders.
    c.push_back(entry("z-image-turbo", "Z-Image Turbo", "gen",
                      "Холст: быстрый черновой генератор, 8 шагов (10.1 ГБ, Q8_0)", kApache,
                      "https://huggingface.co/Tongyi-MAI/Z-Image-Turbo", "Alibaba Tongyi-MAI (Tongyi-MAI/Z-Image)",
                      "Apache-2.0", kApacheText,
                      {hub("diffusion_models/z-image-turbo-Q8_0.gguf", 7224707136),
                       hub("text_encoders/Qwen3-4B-Instruct-2507-Q4_K_M.gguf", 2497281120),
                       hub("vae/ae.safetensors", 335304388)}));
    // The VAE and the text encoder repeat the names and sizes of the qwen-image-2512 entry. That
    // match lets copy_from_siblings take 4936878630 bytes from the disk instead of the network, so
    // an edit to either file has to be made in both entries. All four files add up to 19535800294
    // bytes, which is the 18.2 of the text when counted in units of 2^30.
    c.push_back(entry("qwen-edit-inpaint", "Заливка и расширение (Qwen)", "gen",
                      "Холст: генеративная заливка и расширение по маске (18.2 ГБ, Q4_K_M)", kApache,
                      "https://huggingface.co/Qwen/Qwen-Image-Edit-2511", kQwenHolder, "Apache-2.0", kApacheText,
                      {hub("diffusion_models/qwen-image-edit-2511-Q4_K_M.gguf", 13244758624),
                       hub("vae/qwen_image_vae.safetensors", 253806246),
                       hub("text_encoders/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf", 4683072384),
                       hub("llm_vision/mmproj-F16.gguf", 1354163040)}));
    c.push_back(entry("birefnet-general", "Удаление фона — BiRefNet (общая)", "effect",
                      "Холст: отделить объект от фона. Обычный случай (0.5 ГБ)", kMit,
                      "https://huggingface.co/ZhengPeng7/BiRefNet", kBiRefNetHolder, "MIT", kBiRefNetLicence,
                      onnx_model({hub("model.onnx", 489666272)})));
    c.push_back(entry("birefnet-portrait", "Удаление фона — BiRefNet (портрет)", "effect",
                      "Холст: отделить человека от фона, точнее по волосам (0.5 ГБ)", kMit,
                      "https://huggingface.co/ZhengPeng7/BiRefNet-portrait", kBiRefNetHolder, "MIT", kBiRefNetLicence,
                      onnx_model({hub("model.onnx", 489666272)})));
    c.push_back(entry("birefnet-matting", "Удаление фона — BiRefNet (матирование)", "effect",
                      "Холст: мягкая кромка — волосы, дым, стекло (0.9 ГБ)", kMit,
                      "https://huggingface.co/ZhengPeng7/BiRefNet-matting", kBiRefNetHolder, "MIT", kBiRefNetLicence,
                      onnx_model({hub("model.onnx", 940840787)})));
    // The network comes as two assets, and each is tested for presence separately, so a folder
    // with only model.onnx is still incomplete. Together they take 4878539 bytes, the 5 MB of the
    // text; the runtime library is not counted in it.
    c.push_back(entry("esrgan-fast", "Увеличение — Real-ESRGAN (быстро)", "upscale",
                      "Холст: увеличение в 2 и 4 раза, компактная сеть (5 МБ)", kBsd,
                      "https://github.com/xinntao/Real-ESRGAN", kEsrganHolder, "BSD-3-Clause", kEsrganLicence,
                      onnx_model({hub("model.onnx", 42443), hub("model.data", 4836096)})));
    c.push_back(entry("esrgan-quality", "Увеличение — Real-ESRGAN x4plus (качественно)", "upscale",
                      "Холст: увеличение в 2 и 4 раза, полная сеть (67 МБ)", kBsd,
                      "https://github.com/xinntao/Real-ESRGAN", kEsrganHolder, "BSD-3-Clause", kEsrganLicence,
                      onnx_model({hub("model.onnx", 67160311)})));
    // The licence text is written out because it carries a warning: only the Small variant is
    // under Apache 2.0, while Base, Large and Giant are under CC-BY-NC-4.0. Replacing the file
    // with a larger variant would therefore make the whole licence part of this entry untrue.
    c.push_back(entry("depth-anything-v2-small", "Глубина — Depth Anything V2 Small", "effect",
                      "Холст: карта глубины для эффекта «Размытие по глубине»",
                      "Apache 2.0 — разрешает и коммерческое использование, и автоматическую установку. ТОЛЬКО вариант "
                      "Small: Base/Large/Giant той же модели лежат под CC-BY-NC-4.0 и не годятся",
                      "https://huggingface.co/depth-anything/Depth-Anything-V2-Small",
                      "Depth Anything team (DepthAnything/Depth-Anything-V2)", "Apache-2.0",
                      "https://huggingface.co/depth-anything/Depth-Anything-V2-Small",
                      onnx_model({hub("model.onnx", 99060839)})));
    // A chat model is a single file directly in the model's folder, without the runtime library
    // that onnx_model() adds. The size in the text is in units of 2^30 bytes: 5680522464 gives
    // 5.3.
    c.push_back(entry("qwen35-9b", "Qwen 3.5 9B (GGUF Q4_K_M)", "llm",
                      "Ассистент: чат и вызов инструментов. Для карт до ~12 ГБ (5.3 ГБ)", kApache,
                      "https://huggingface.co/Qwen", kQwenLmHolder, "Apache-2.0", kApacheText,
                      {hub("Qwen3.5-9B-Q4_K_M.gguf", 5680522464)}));
    c.push_back(entry("qwen36-27b", "Qwen3.6 27B (GGUF Q4_K_M)", "llm",
                      "Ассистент: чат и вызов инструментов. Для карт от ~20 ГБ (15.7 ГБ)", kApache,
                      "https://huggingface.co/Qwen", kQwenLmHolder, "Apache-2.0", kApacheText,
                      {hub("Qwen3.6-27B-Q4_K_M.gguf", 16817244384)}));
    return c;
}

}  // namespace

// The table is built on the first call, and the language makes that initialisation happen once
// even when several threads arrive together. The reference stays valid until the program's static
// objects are destroyed.
const Catalog& builtin_catalog() {
    static const Catalog table = build();
    return table;
}

}  // namespace qn::models

#pragma once
// The fetch of one model file with its "models:progress" events: per-mille
// steps while it downloads, then the event that counts the file done. The
// model installer calls this for each file it fetches.
#include "app/dispatch/permille_progress.h"
#include "base/error.h"
#include "models/model_fetch.h"

namespace qn::app {

// Sends one "models:progress"; a failing sink is ignored.
void emit_model_install_progress(const EventSink& emit, const ModelsProgress& payload);

base::Result<void> fetch_model_asset_reported(const models::ModelFetch& fetch, const EventSink& emit,
                                              const net::DlOptions& options = {});

}  // namespace qn::app

#pragma once
// Model files fetched and models installed with their "models:progress"
// events: the opening event of an installation with its mirror state,
// per-mille steps while a file downloads, the event that counts the file
// done, and the one event of a failed installation.
#include "app/dispatch/permille_progress.h"
#include "base/error.h"
#include "models/model_fetch.h"
#include "models/model_install.h"

namespace qn::app {

// Sends one "models:progress"; a failing sink is ignored.
void emit_model_install_progress(const EventSink& emit, const ModelsProgress& payload);

// The reporting of one attempt at one file.
models::ModelFetchReport model_fetch_report(const models::ModelFetch& fetch, const EventSink& emit);

base::Result<void> fetch_model_asset_reported(const models::ModelFetch& fetch, const EventSink& emit,
                                              const net::DlOptions& options = {});

// The events of one installation of model `id`.
models::InstallReport model_install_report(std::string id, EventSink emit);

}  // namespace qn::app

// Texts of running generation nodes: what a run says on the board and on its node.
export const canvasRunsEn = {
  "cv.empty_prompt": "Empty prompt: write what to draw, or wire in a prompt node.",
  "cv.ref_read_failed": "Could not read the reference: {v0}",
  "cv.pic_save_failed_c": "Could not save the picture: ",
  "cv.no_project": "Nowhere to put it: this document has no project, and the media library belongs to a project.",
  "cv.run.running": "Generating…",
  "cv.run.queued": "Waiting for a node above",
  "cv.run.stop": "Stop",
  "cv.run.typical": "usually {v0}",
  "cv.run.credits": "Not enough tokens",
  "gen.retrying_lost": "The connection dropped, fetching the result again… (next try in {v0} s). Tokens will not be charged twice.",
  "gen.short_of_memory": "Got {v1} of {v0}: there was not enough memory for the rest.",
  "gen.partial_done": "Done {v0} of {v1}. The rest failed: {v2}",
  "gen.same_again": "The service returned the same picture that is already in the node's history.",
  "gen.cancelled_n": "Stopped. Pictures finished: {v0}.",
  "gen.saved_to_library": "Pictures that arrived after the stop were saved to the media library: {v0}.",
  "credits.spent": "Charged {v0}.",
};

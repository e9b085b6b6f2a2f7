// What the GPU export benchmarks share: a storage with one task whose montage
// page is open and the GPU engine switched on, and the video track of their
// compositions (its source goes into page scripts, so it stands alone).

export const montageDoc = (work) => ({
  schemaVersion: 19,
  tasks: [{ id: "k1", title: "Bench", status: "todo", originalPath: work, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: "" }] }],
  notes: [],
  media: [],
  settings: { wizardDone: true, features: { gpuEngine: { enabled: true, render: true, montage: true } } },
  workspaces: { active: "edit", docs: { tabs: [{ id: "t-k1", kind: "task", objectId: "k1", pageTabId: null }], activeTabId: "t-k1", recent: [] } },
});

export const videoTrack = (id) => ({ id, kind: "video", name: id, hidden: false, solo: false, locked: false, muted: false, auto: false, gain: 1, h: null });

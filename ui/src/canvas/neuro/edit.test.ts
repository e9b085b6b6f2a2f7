import { beforeEach, describe, expect, it } from "vitest";
import { editParams } from "../../assistant";
import type { CanvasItem, ItemMask } from "../model/types";
import type { GenAnswer, GenCall, RunClient } from "../runs/deps";
import { editStates, runEdit } from "./edit";
import { TestBoard } from "./testBoard";

interface Fake {
  client: RunClient;
  calls: GenCall[];
  kept: string[];
  acked: string[];
  said: string[];
  times: Record<string, number>;
}

function fake(answer: () => Promise<GenAnswer>, classify: RunClient["classify"] = () => ({ kind: "other", text: "", retry: false })): Fake {
  let ids = 0;
  const f: Fake = { calls: [], kept: [], acked: [], said: [], times: {}, client: null as unknown as RunClient };
  f.client = {
    attempt: (key: string | null) => ({ key: key ?? "att-1", t0: 0 }),
    async generate(call: GenCall) {
      f.calls.push(call);
      return answer();
    },
    async keep(url: string) {
      f.kept.push(url);
      return { ref: "library://kept", path: "/media/kept.png", v: "1" };
    },
    ack: async (k: string) => void f.acked.push(k),
    abort: async () => undefined,
    classify,
    say: (text: string) => void f.said.push(text),
    warnConsole: () => undefined,
    addTime: (k: string, ms: number) => void (f.times[k] = ms),
    now: () => 1000 * f.calls.length,
    newId: () => `id${++ids}`,
    reader: { file: async (src: string) => `data:file,${src}`, draw: async (item: CanvasItem) => `data:drawn,${item.id}` },
  } as unknown as RunClient;
  return f;
}


const pic = (id: string, more: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "img", name: id, x: 0, y: 0, w: 200, h: 100, src: `local-media://${id}.png`, ...more });
const answer = (more: Partial<GenAnswer> = {}) => async (): Promise<GenAnswer> => ({ urls: ["data:image/png;base64,OUT"], keys: ["k1"], width: 100, height: 100, tokens: 3, ...more });
const req = (targetId: string, prompt = "сделай @Hat красной") => ({ targetId, providerId: "cloud-gpt-image", family: "gpt-image", params: editParams(200, 100, "medium"), prompt, refLimit: 2 });

beforeEach(() => editStates.setState({ busy: {}, error: {} }));

describe("an AI edit run", () => {
  it("sends the target and its references, keeps the answer and places it beside the picture in one step", async () => {
    const board = new TestBoard([pic("cat", { neuroRefs: [{ id: "r", itemId: "hat", name: "Hat" }] }), pic("hat", { x: 500 })]);
    const f = fake(answer());
    await runEdit(board, f.client, req("cat"));
    expect(editStates.getState().error).toEqual({});
    expect(f.calls).toHaveLength(1);
    expect(f.calls[0]).toMatchObject({ task: "reference", job: "gen:neuro:cat", seed: -1, count: 1, refs: ["data:file,local-media://cat.png", "data:file,local-media://hat.png"] });
    expect(f.calls[0]!.prompt).toMatch(/^сделай reference image 2 красной\n\nreference image 1 is the image to edit; reference image 2 is "Hat"\./);
    expect(f.kept).toEqual(["data:image/png;base64,OUT"]);
    expect(board.commits).toBe(1);
    const group = board.list.find((i) => i.type === "group")!;
    const result = board.list.find((i) => i.name === "cat — нейроправка")!;
    expect(group.name).toBe("Нейроправка");
    expect(result).toMatchObject({ parentId: group.id, src: "library://kept", x: 50, y: 0, w: 100, h: 100, neuro: { prompt: "сделай @Hat красной" } });
    expect(board.list.find((i) => i.id === "cat")).toMatchObject({ parentId: group.id, neuro: { prompt: "сделай @Hat красной" } });
    expect(f.acked).toEqual(["k1"]);
    expect(f.said).toHaveLength(1);
    expect(Object.keys(f.times)).toEqual(["neuro:gpt-image@0"]);
  });

  const whole = { id: "m", kind: "pen", mode: "genfill", on: true, feather: 0, expand: 0, round: 0, nodes: [[0, 0], [200, 0], [200, 100], [0, 100]].map(([x, y]) => ({ x, y, h1: null, h2: null })) } as unknown as ItemMask;
  it.each([
    ["a fill region over the whole picture", [pic("cat", { masks: [whole] })], "Область закрывает всю картинку"],
    ["a deleted reference", [pic("cat", { neuroRefs: [{ id: "r", itemId: "gone", name: "Gone" }] })], "Один из референсов удалён"],
    ["a board without a project", null, "Положить некуда"],
  ])("refuses %s before any call", async (_, items, text) => {
    const board = new TestBoard(items ?? [pic("cat")]);
    if (!items) board.projectId = null;
    const f = fake(answer());
    await runEdit(board, f.client, req("cat"));
    expect(f.calls).toHaveLength(0);
    expect(board.commits).toBe(0);
    expect(editStates.getState().error.cat).toContain(text);
    expect(editStates.getState().busy).toEqual({});
  });

  it("outlines the fill region on the sent picture and carries the masks onto the result", async () => {
    const small = { ...whole, nodes: whole.nodes.map((n) => ({ ...n, x: n.x / 4 + 20, y: n.y / 4 + 20 })) } as ItemMask;
    const board = new TestBoard([pic("cat", { masks: [small] })]);
    const f = fake(answer());
    await runEdit(board, f.client, req("cat", "дорисуй шляпу"), async (png, picture) => `${png}+outline:${picture.id}`);
    expect(f.calls[0]!.refs).toEqual(["data:drawn,cat+outline:cat"]);
    expect(f.calls[0]!.prompt).toContain("Работай только внутри области");
    const result = board.list.find((i) => i.name === "cat — заливка")!;
    expect((result.masks as ItemMask[]).map((m) => [m.mode, m.nodes[0]!.x])).toEqual([["add", -30]]);
  });

  it("keeps the answer but places nothing when the target went meanwhile", async () => {
    const board = new TestBoard([pic("cat")]);
    const f = fake(async () => {
      board.list = [];
      return answer()();
    });
    await runEdit(board, f.client, req("cat"));
    expect(f.kept).toHaveLength(1);
    expect(board.commits).toBe(0);
    expect(editStates.getState().error.cat).toMatch(/^Слой удалили.*медиатеку/);
  });

  it.each([
    ["a classified refusal shows its text", { kind: "limit", text: "Лимит", retry: false }, "Лимит"],
    ["an unexplained failure asks to retry", { kind: "bug", text: "", retry: false }, "Не получилось. Попробуйте ещё раз."],
    ["a blocked prompt shows nothing", { kind: "rkn", text: "x", retry: false }, undefined],
  ])("%s", async (_, classified, shown) => {
    const board = new TestBoard([pic("cat")]);
    const f = fake(() => Promise.reject(new Error("500")), () => classified);
    await runEdit(board, f.client, req("cat"));
    expect(editStates.getState().error.cat).toBe(shown);
    expect(board.commits).toBe(0);
  });
});

// The manage windows opened by a command (a task's or note's window, money,
// AI tools, the works tree) arrive in chunks of their own with their first
// opening; a failed fetch closes the window, and the next opening asks again.
import { loadOnce, lazyPart } from "../core/loadOnce";
import type { MoneyPageProps } from "./money/MoneyPage";
import type { AiToolsProps } from "./ai/AiTools";
import type { ObjectWindowsProps } from "./window/ObjectWindows";

type WorksTreeWindowProps = Parameters<typeof import("./works/WorksTreeWindow").WorksTreeWindow>[0];

const close = (props: { onClose(): void }) => props.onClose();

export const MoneyPage = lazyPart<MoneyPageProps>(loadOnce(() => import("./money/MoneyPage").then((m) => m.MoneyPage)), "the money page", close);
export const AiTools = lazyPart<AiToolsProps>(loadOnce(() => import("./ai/AiTools").then((m) => m.AiTools)), "the AI tools", close);
export const WorksTreeWindow = lazyPart<WorksTreeWindowProps>(loadOnce(() => import("./works/WorksTreeWindow").then((m) => m.WorksTreeWindow)), "the works tree", close);
export const ObjectWindows = lazyPart<ObjectWindowsProps>(loadOnce(() => import("./window/ObjectWindows").then((m) => m.ObjectWindows)), "the object window", close);

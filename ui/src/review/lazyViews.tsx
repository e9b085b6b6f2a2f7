// The review views arrive in a chunk of their own: with the area's first use
// (or its warm-up once the program has settled), the first send dialog or
// the settings page. The start script carries only the model, the client and
// the frame's tab and card. A view renders nothing until its chunk is here; a
// failed fetch is forgotten, and the next mount asks again.
import type { ComponentProps, ComponentType, ReactNode } from "react";
import { loadOnce, useLoadOnce } from "../core/loadOnce";

type Views = typeof import("./views");

const views = loadOnce((): Promise<Views> => import("./views"));

/** Fetches the views ahead of a render (an area waits for them before it shows). */
export const loadReviewViews = (): Promise<void> => views().then(() => undefined);

function lazyView<K extends keyof Views>(key: K): (props: ComponentProps<Views[K]>) => ReactNode {
  function View(props: ComponentProps<Views[K]>): ReactNode {
    const chunk = useLoadOnce(views, (e) => console.warn("the review views did not load", e));
    if (!chunk) return null;
    const Shown = chunk[key] as ComponentType<object>;
    return <Shown {...(props as object)} />;
  }
  View.displayName = `Lazy(${key})`;
  return View;
}

export const ReviewArea = lazyView("ReviewArea");
export const SendDialog = lazyView("SendDialog");
export const ExchangePanel = lazyView("ExchangePanel");
export const FeedbackPage = lazyView("FeedbackPage");

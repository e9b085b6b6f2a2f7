// Keeps a fault of one area inside it: the rest of the program goes on, and
// "try again" mounts the area's children afresh.
import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";
import { t, translate } from "../../core/texts";

export type CrashReporter = (kind: "react_render", text: string) => void;

const lines = (text: string | null | undefined, max: number): string =>
  (text ?? "")
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .slice(0, max)
    .join("\n");

/** The text of a render-fault report: area, error name and message, then the first lines of both stacks. */
export function crashReportText(area: string, error: unknown, componentStack: string | null | undefined): string {
  const e = error instanceof Error ? error : new Error(String(error));
  const components = lines(componentStack, 12) || "(none)";
  return `${area}:${e.name}:${e.message} components: ${components} stack: ${lines(e.stack, 6)}`;
}

export interface CrashBoundaryProps {
  area: string;
  label: string;
  hidden?: boolean;
  /** Retries and leaves for another area; no button without it. */
  escape?: (() => void) | undefined;
  report?: CrashReporter;
  children: ReactNode;
}

interface State {
  error: Error | null;
  epoch: number;
}

export class CrashBoundary extends Component<CrashBoundaryProps, State> {
  override state: State = { error: null, epoch: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error(translate("area.crash.log", { v0: this.props.area }), error, info.componentStack);
    this.props.report?.("react_render", crashReportText(this.props.area, error, info.componentStack));
  }

  private retry = () => this.setState((s) => ({ error: null, epoch: s.epoch + 1 }));

  override render(): ReactNode {
    const { error, epoch } = this.state;
    if (!error) return <Fragment key={epoch}>{this.props.children}</Fragment>;
    if (this.props.hidden) return null;
    const escape = this.props.escape;
    return (
      <div className="qn-crash" data-crash={this.props.area}>
        <section className="qn-crash__card" role="alert">
          <h2 className="qn-crash__title">{translate("area.crash.title", { v0: this.props.label })}</h2>
          <p>{t("area.crash.body")}</p>
          <pre className="qn-crash__why">{error.message}</pre>
          <div className="qn-crash__buttons">
            {escape && (
              <button
                type="button"
                className="qn-btn"
                onClick={() => {
                  this.retry();
                  escape();
                }}
              >
                {t("area.crash.to_manage")}
              </button>
            )}
            <button type="button" className="qn-btn qn-btn--main" onClick={this.retry}>
              {t("common.try_again")}
            </button>
          </div>
        </section>
      </div>
    );
  }
}

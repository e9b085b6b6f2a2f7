// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { CloudNotice } from "./CloudNotice";
import { noticeCurrent } from "../../assistant";
import { classify } from "../../assistant/paidErrors";

describe("the cloud service's hold", () => {
  const view = mountRoot();
  const text = () => view.host.querySelector("[data-cloud-notice-text]")?.textContent ?? null;

  it("shows the general words until the service names its own, and goes when closed", () => {
    view.render(<CloudNotice />);
    expect(view.host.querySelector("[data-cloud-notice]")).toBeNull();
    act(() => void classify({ code: 451, message: "rkn_pending:" }));
    expect(view.host.querySelector(".qn-cloudnotice__title")?.textContent).toBe("Облачный запрос сейчас недоступен");
    expect(text()).toBe("Сервер временно не принимает этот запрос. Подробности появятся здесь, как только сервер их сообщит.");
    act(() => void classify({ code: 451, message: 'rkn_pending: Модель на проверке до вечера"}' }));
    expect(text()).toBe("Модель на проверке до вечера");
    act(() => view.host.querySelector<HTMLButtonElement>(".qn-cloudnotice__x")!.click());
    expect([view.host.querySelector("[data-cloud-notice]"), noticeCurrent()]).toEqual([null, null]);
  });
});

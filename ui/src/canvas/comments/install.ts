// Gives the board its comment tool and pins.
import { createElement } from "react";
import { setBoardSlots } from "../board/slots";
import { CommentPins, placeComment } from "./CommentPins";

export function installComments(): void {
  setBoardSlots({ comment: placeComment, pins: (editor) => createElement(CommentPins, { editor }) });
}

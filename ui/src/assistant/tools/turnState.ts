// What the tools keep for one turn: whose chat it is, whether the answer
// model sees pictures, how many Blender code runs are used, and whether
// text from outside (a server's answer, a read page or chat, an attachment,
// Blender's reply) has entered the turn. Reset when a turn starts.
export const CODE_RUNS = 3;

interface TurnState {
  chatId: string | null;
  seeing: boolean;
  codeRuns: number;
  outside: boolean;
}

let state: TurnState = { chatId: null, seeing: true, codeRuns: 0, outside: false };

export function beginToolTurn(fields: { chatId: string | null; seeing?: boolean; outside?: boolean }): void {
  state = { chatId: fields.chatId, seeing: fields.seeing !== false, codeRuns: 0, outside: fields.outside === true };
}

export const turnChatId = (): string | null => state.chatId;
export const turnSeeing = (): boolean => state.seeing;
export const codeLeft = (): number => Math.max(0, CODE_RUNS - state.codeRuns);
export const useCodeRun = (): void => {
  state.codeRuns += 1;
};
export const outsideInTurn = (): boolean => state.outside;
export const markOutside = (): void => {
  state.outside = true;
};

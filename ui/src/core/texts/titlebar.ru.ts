// Texts of the title bar and its window buttons ("win.close" lives with the key table).
export const titlebarRu = {
  "win.minimize": "Свернуть",
  "win.maximize": "Развернуть",
  "win.restore": "Восстановить",
  "win.brand": "QN Veduzade",
  "win.resize": "Потяните, чтобы изменить размер окна",
} satisfies Record<string, string>;

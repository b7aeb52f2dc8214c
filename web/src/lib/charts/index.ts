// Chart blocks: checking a chart fence's JSON and laying out what the chart figure draws.
export * from "./chartSpec";
export * from "./layout";

export const pageStyle = `
html, body { margin: 0; height: 100%; background: #15171c; color: #e8e8e8; font: 14px/1.4 system-ui, sans-serif; }
body { display: flex; flex-wrap: wrap; }
#stage { flex: 1 1 480px; height: 100%; min-height: 300px; display: flex; align-items: center; justify-content: center; overflow: hidden; }
#stage canvas { display: block; touch-action: none; }
#panel { flex: 0 0 300px; box-sizing: border-box; padding: 12px; height: 100%; overflow-y: auto; background: #1e2128; }
#panel h1 { font-size: 16px; margin: 0 0 6px; word-break: break-all; }
#panel h2 { font-size: 14px; margin: 16px 0 4px; }
#panel label { display: block; margin: 10px 0 4px; }
#panel input[type=range] { width: 100%; }
#panel button { margin: 4px 4px 4px 0; }
#panel pre { background: #111; padding: 6px; white-space: pre; overflow-x: auto; user-select: all; margin: 2px 0; font-size: 12px; }
#legend .ramp { height: 12px; border-radius: 2px; }
#legend .ends { display: flex; justify-content: space-between; font-size: 12px; }
#legend .swatch { display: inline-block; margin-right: 10px; font-size: 12px; }
#legend .swatch i { display: inline-block; width: 10px; height: 10px; margin-right: 4px; border-radius: 50%; }
.note { font-size: 12px; color: #b8b8b8; }
@media (max-width: 800px) { #stage { flex-basis: 100%; height: 70%; } #panel { flex-basis: 100%; height: auto; } }
`;

export function App() {
  return (
    <main
      style={{
        display: "grid",
        placeItems: "center",
        height: "100vh",
        margin: 0,
        fontFamily: "system-ui, sans-serif",
        fontSize: "48px",
        fontWeight: 600,
        letterSpacing: "-0.02em",
      }}
    >
      Vesko
    </main>
  );
}

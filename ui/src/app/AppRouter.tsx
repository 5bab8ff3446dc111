import { lazy, Suspense, type ComponentType, type LazyExoticComponent, type ReactNode } from "react";
import { createHashRouter, type RouteObject } from "react-router-dom";
import { RootLayout } from "../layouts/RootLayout";
import { InstanceLayout } from "../layouts/InstanceLayout";
import { GenericPageSkeleton, HomeSkeleton, InstanceSkeleton } from "./RouteSkeletons";

// Each page is a script of its own, fetched the first time its route renders.
const HomePage = lazy(() => import("../pages/HomePage"));
const AIKeyManagementPage = lazy(() => import("../pages/AIKeyManagementPage"));
const MarketplacePage = lazy(() => import("../pages/MarketplacePage"));
const StressTest = lazy(() => import("../pages/StressTest"));
const MyContributionPage = lazy(() => import("../pages/MyContributionPage"));
const SequenceListPage = lazy(() => import("../pages/SequenceListPage"));
const SequenceEditPage = lazy(() => import("../pages/SequenceEditPage"));
const InstanceDetailsPage = lazy(() => import("../pages/Instance/InstanceDetailsPage"));
const FolderDetailsPage = lazy(() => import("../pages/FolderDetailsPage"));

/** The lazy page of each route, by name (for tests of the route table). */
export const routePages = {
  HomePage,
  AIKeyManagementPage,
  MarketplacePage,
  StressTest,
  MyContributionPage,
  SequenceListPage,
  SequenceEditPage,
  InstanceDetailsPage,
  FolderDetailsPage,
};

function page(Page: LazyExoticComponent<ComponentType>, fallback: ReactNode) {
  return (
    <Suspense fallback={fallback}>
      <Page />
    </Suspense>
  );
}

// No catch-all and no error element: unmatched addresses, route render errors
// and failed page loads show the router's built-in error view.
export const appRoutes: RouteObject[] = [
  {
    element: <RootLayout />,
    children: [
      { path: "/", element: page(HomePage, <HomeSkeleton />) },
      { path: "/ai-keys", element: page(AIKeyManagementPage, <GenericPageSkeleton />) },
      { path: "/marketplace", element: page(MarketplacePage, <GenericPageSkeleton />) },
      { path: "/stress-test", element: page(StressTest, <GenericPageSkeleton />) },
      { path: "/my-contributions/:id", element: page(MyContributionPage, <GenericPageSkeleton />) },
      { path: "/sequences", element: page(SequenceListPage, <GenericPageSkeleton />) },
      { path: "/sequences/:id", element: page(SequenceEditPage, <GenericPageSkeleton />) },
    ],
  },
  {
    path: "/instance/:id",
    element: <InstanceLayout />,
    children: [
      { index: true, element: page(InstanceDetailsPage, <InstanceSkeleton />) },
      { path: ":folderSlug", element: page(FolderDetailsPage, <InstanceSkeleton />) },
    ],
  },
];

export function createAppRouter() {
  return createHashRouter(appRoutes);
}
